#pragma once
// The pieces of the Lanczos scaler, for the scaler itself and its tests.

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "bitmap/picture.hpp"

namespace bitmap::detail {

// The weights of one pass.
struct lanczosTable {
    int samplesPerOutputElement = 0;              // 6 × m input elements feed one output element
    double kernelInputScale = 0;                  // 1 when enlarging, out / in when reducing
    std::vector<std::int16_t> sampleMultipliers;  // samplesPerOutputElement per output element
    std::vector<int> firstSamplePositions;        // byte offset (index × 4) of each element's first input element
};

double sinc(double input);
double lanczos(double input);

// Both counts at least 1.
lanczosTable precomputeLanczos(int inputElementCount, int outputElementCount);

// Filters every row to `scaledInputWidth` elements and returns the result transposed.
base::Result<RGBAPicture> scaleHorizontallyAndTranspose(const RGBAPicture& input, int scaledInputWidth);

}  // namespace bitmap::detail
