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

// The implementations of the row filter; every one gives the same bytes.
enum class ScalerPath { Portable, AVX2 };
bool scalerPathAvailable(ScalerPath path);
// The implementation of later calls in the process (by default the best the processor runs); for tests and
// benchmarks. Ignores a path that is not available.
void useScalerPath(ScalerPath path);

// Filters every row to `scaledInputWidth` elements and returns the result transposed.
base::Result<RGBAPicture> scaleHorizontallyAndTranspose(const RGBAPicture& input, int scaledInputWidth);

}  // namespace bitmap::detail
