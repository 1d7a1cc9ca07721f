#include "bitmap/scale.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "bitmap/color.hpp"
#include "bitmap/pixels.hpp"
#include "bitmap/scale_detail.hpp"
#include "bitmap/simd.hpp"

namespace bitmap {
namespace detail {

double sinc(double input) {
    if (input > -0.00001 && input < 0.00001) return 1;
    const double y = input * 3.141592653589793;
    return std::sin(y) / y;
}

double lanczos(double input) {
    if (input < -3 || input > 3) return 0;
    return sinc(input) * sinc(input * 0.3333333333333333);
}

lanczosTable precomputeLanczos(int inputElementCount, int outputElementCount) {
    const double scale = static_cast<double>(outputElementCount) / static_cast<double>(inputElementCount);
    const double inverseScale = static_cast<double>(inputElementCount) / static_cast<double>(outputElementCount);
    const int m = std::max(static_cast<int>(std::ceil(inverseScale)), 1);
    lanczosTable table;
    table.samplesPerOutputElement = 6 * m;
    table.kernelInputScale = std::min(scale, 1.0);
    const int samples = table.samplesPerOutputElement;
    table.sampleMultipliers.resize(static_cast<size_t>(outputElementCount) * static_cast<size_t>(samples));
    table.firstSamplePositions.resize(static_cast<size_t>(outputElementCount));
    std::int16_t* multiplier = table.sampleMultipliers.data();
    for (int o = 0; o < outputElementCount; ++o) {
        const double inputCenter = (static_cast<double>(o) + 0.5) * inverseScale;
        const int first = static_cast<int>(std::trunc(inputCenter)) - samples / 2 + 1;
        table.firstSamplePositions[static_cast<size_t>(o)] = first * 4;
        for (int s = first; s < first + samples; ++s) {
            *multiplier++ = static_cast<std::int16_t>(256 * lanczos((inputCenter - s) * table.kernelInputScale));
        }
    }
    return table;
}

namespace {

// How one output element reads its row: samples [begin, end) lie inside the row from byte `offset` on; those
// before read the first pixel with the summed weight `leading`, those after the last pixel with `trailing`.
struct elementPlan {
    int begin;
    int end;
    int offset;
    std::int64_t leading;
    std::int64_t trailing;
    std::int64_t multipliersSum;
};

inline std::uint8_t clampByte(std::int64_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// Filters one row into column `column` of the transposed output. Acc is wide enough for every sum (see below).
template <class Acc>
void filterRow(const std::uint8_t* row, int maximum, const lanczosTable& table, const std::vector<elementPlan>& plans,
               std::uint8_t* output, size_t outputStride, int column) {
    const int samples = table.samplesPerOutputElement;
    const std::uint8_t* last = row + maximum;
    for (size_t o = 0; o < plans.size(); ++o) {
        const elementPlan& plan = plans[o];
        const std::int16_t* weights = table.sampleMultipliers.data() + o * static_cast<size_t>(samples);
        const Acc leading = static_cast<Acc>(plan.leading);
        const Acc trailing = static_cast<Acc>(plan.trailing);
        Acc red = leading * row[0] + trailing * last[0];
        Acc green = leading * row[1] + trailing * last[1];
        Acc blue = leading * row[2] + trailing * last[2];
        Acc alpha = leading * row[3] + trailing * last[3];
        const std::uint8_t* p = row + plan.offset;
        for (int k = plan.begin; k < plan.end; ++k, p += 4) {
            const Acc w = weights[k];
            red += w * p[0];
            green += w * p[1];
            blue += w * p[2];
            alpha += w * p[3];
        }
        std::uint8_t* q = output + o * outputStride + static_cast<size_t>(column) * 4;
        const Acc sum = static_cast<Acc>(plan.multipliersSum);
        q[0] = clampByte(red / sum);
        q[1] = clampByte(green / sum);
        q[2] = clampByte(blue / sum);
        q[3] = clampByte(alpha / sum);
    }
}

#ifdef MARROWLUME_X86
std::uint32_t load32(const void* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The division and store of an element's four sums.
__attribute__((target("avx2"))) inline void storeElement(__m128i sum, std::int32_t divisor, float reciprocal,
                                                         std::uint8_t* out) {
    // Clamped first, the quotient lies in [0, 255] (truncation and floor agree there); the estimate is off by at
    // most one either way.
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_set1_epi32(divisor);
    const __m128i n = _mm_min_epi32(_mm_max_epi32(sum, zero), _mm_set1_epi32(255 * divisor));
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(reciprocal)));
    const __m128i r = _mm_sub_epi32(n, _mm_mullo_epi32(q, d));
    q = _mm_add_epi32(q, _mm_cmplt_epi32(r, zero));                                  // r < 0: one less
    q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, _mm_sub_epi32(d, _mm_set1_epi32(1))));  // r >= d: one more
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q, zero), zero);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &packed, sizeof packed);
}

// filterRow<std::int32_t> with AVX2. Each row is first widened to int16 in pairs of pixels
// [r0 r1 g0 g1 b0 b1 a0 a1], so that four pixels from any even one on are one load; each element's weights are
// laid out once per pass from an even pixel on, padded with zero weights to whole groups of four, and spread to
// match the pairs ([w0 w1] four times, then [w2 w3] four times). madd multiplies and adds
// adjacent pairs into int32: every partial sum is a sum of some of the products, so the narrow bound holds for
// it and the sums are exact. The division is a float estimate corrected to the exact quotient.
class avx2Pass {
public:
    avx2Pass(int inputWidth, const lanczosTable& table, const std::vector<elementPlan>& plans)
        : row_(static_cast<size_t>(inputWidth + 8) * 4, 0) {
        const int samples = table.samplesPerOutputElement;
        elements_.reserve(plans.size());
        for (size_t o = 0; o < plans.size(); ++o) {
            const elementPlan& plan = plans[o];
            const std::int16_t* weights = table.sampleMultipliers.data() + o * static_cast<size_t>(samples);
            const int firstPixel = plan.offset / 4;
            const int start = firstPixel & ~1;
            const int count = firstPixel - start + (plan.end - plan.begin);
            const int groups = (count + 3) / 4;
            const auto divisor = static_cast<std::int32_t>(plan.multipliersSum);
            elements_.push_back({start, groups, weights_.size(), divisor, 1.0f / static_cast<float>(divisor)});
            // Group by group, spread to match the pairs: [w0 w1] four times, then [w2 w3] four times.
            for (int g = 0; g < groups; ++g) {
                std::int16_t group[4];
                for (int i = 0; i < 4; ++i) {
                    const int k = start + g * 4 + i - firstPixel + plan.begin;  // sample index
                    group[i] = k >= plan.begin && k < plan.end ? weights[k] : 0;
                }
                for (int half = 0; half < 2; ++half) {
                    for (int copy = 0; copy < 4; ++copy) weights_.insert(weights_.end(), group + 2 * half, group + 2 * half + 2);
                }
            }
        }
    }

    __attribute__((target("avx2"))) void filter(const std::uint8_t* row, int inputWidth, int maximum,
                                                const std::vector<elementPlan>& plans, std::uint8_t* output,
                                                size_t outputStride, int column) {
        widen(row, inputWidth);
        const __m128i firstPixel = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(load32(row))));
        const __m128i lastPixel = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(load32(row + maximum))));
        std::uint8_t* column0 = output + static_cast<size_t>(column) * 4;
        for (size_t o = 0; o < plans.size(); ++o) {
            const element& e = elements_[o];
            const std::int16_t* p = row_.data() + static_cast<size_t>(e.start) * 4;
            const std::int16_t* w = weights_.data() + e.weights;
            __m256i sum0 = _mm256_setzero_si256();
            __m256i sum1 = _mm256_setzero_si256();
            int g = 0;
            for (; g + 2 <= e.groups; g += 2, p += 32, w += 32) {
                sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(load256(p), load256(w)));
                sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(load256(p + 16), load256(w + 16)));
            }
            if (g < e.groups) sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(load256(p), load256(w)));
            sum0 = _mm256_add_epi32(sum0, sum1);
            __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum0), _mm256_extracti128_si256(sum0, 1));
            const elementPlan& plan = plans[o];
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(firstPixel, _mm_set1_epi32(static_cast<std::int32_t>(plan.leading))));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(lastPixel, _mm_set1_epi32(static_cast<std::int32_t>(plan.trailing))));

            storeElement(sum, e.divisor, e.reciprocal, column0 + o * outputStride);
        }
    }

private:
    struct element {
        int start;       // an even pixel
        int groups;      // of four pixels
        size_t weights;  // index of the first group's 16 spread weights
        std::int32_t divisor;
        float reciprocal;
    };

    __attribute__((target("avx2"))) static __m256i load256(const std::int16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    // The row in pairs of pixels, four pixels (16 bytes) at a time; the padding past the row stays zero.
    __attribute__((target("avx2"))) void widen(const std::uint8_t* row, int width) {
        const __m128i pairOrder = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        std::int16_t* out = row_.data();
        int x = 0;
        for (; x + 4 <= width; x += 4, row += 16, out += 16) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, pairOrder)));
        }
        if (x < width) {
            alignas(16) std::uint8_t tail[16] = {};
            std::memcpy(tail, row, static_cast<size_t>(width - x) * 4);
            const __m128i pixels = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, pairOrder)));
        }
    }

    std::vector<std::int16_t> row_;
    std::vector<element> elements_;
    std::vector<std::int16_t> weights_;
};

// The first pass of avx2Pass over opaque YCbCr rows, which it converts into planes of 16-bit red, green and
// blue: each element's in-row weights are laid out consecutively from its first in-row sample, padded with zero
// weights to whole groups of sixteen, so that madd pairs adjacent samples of one channel. The alpha sums are
// those of 255 everywhere.
class avx2PlanarPass {
public:
    avx2PlanarPass(int inputWidth, const lanczosTable& table, const std::vector<elementPlan>& plans)
        // Reads run up to 15 samples past a plane's last pixel, onto zero weights; the padding keeps them inside.
        : stride_((static_cast<size_t>(inputWidth) + 31) & ~size_t{15}), planes_(3 * stride_, 0) {
        const int samples = table.samplesPerOutputElement;
        elements_.reserve(plans.size());
        for (size_t o = 0; o < plans.size(); ++o) {
            const elementPlan& plan = plans[o];
            const std::int16_t* weights = table.sampleMultipliers.data() + o * static_cast<size_t>(samples);
            const int count = plan.end - plan.begin;
            const int groups = (count + 15) / 16;
            std::int64_t inRow = 0;
            for (int k = plan.begin; k < plan.end; ++k) inRow += weights[k];
            const auto divisor = static_cast<std::int32_t>(plan.multipliersSum);
            elements_.push_back({plan.offset / 4, groups, weights_.size(), divisor, 1.0f / static_cast<float>(divisor),
                                 static_cast<std::int32_t>(255 * inRow), static_cast<std::int32_t>(plan.leading),
                                 static_cast<std::int32_t>(plan.trailing)});
            for (int i = 0; i < groups * 16; ++i) weights_.push_back(i < count ? weights[plan.begin + i] : 0);
        }
    }

    __attribute__((target("avx2"))) void filter(const std::uint8_t* ycbcr, int inputWidth, std::uint8_t* output,
                                                size_t outputStride, int column) {
        std::int16_t* red = planes_.data();
        std::int16_t* green = red + stride_;
        std::int16_t* blue = green + stride_;
        ycbcrRowToPlanes(ycbcr, inputWidth, red, green, blue);
        const size_t last = static_cast<size_t>(inputWidth) - 1;
        const __m128i firstPixel = _mm_setr_epi32(red[0], green[0], blue[0], 255);
        const __m128i lastPixel = _mm_setr_epi32(red[last], green[last], blue[last], 255);
        std::uint8_t* column0 = output + static_cast<size_t>(column) * 4;
        for (size_t o = 0; o < elements_.size(); ++o) {
            const element& e = elements_[o];
            const std::int16_t* w = weights_.data() + e.weights;
            const size_t start = static_cast<size_t>(e.start);
            __m256i r = _mm256_setzero_si256();
            __m256i g = _mm256_setzero_si256();
            __m256i b = _mm256_setzero_si256();
            for (int i = 0; i < e.groups; ++i, w += 16) {
                const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
                const size_t at = start + static_cast<size_t>(i) * 16;
                r = _mm256_add_epi32(r, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + at)), weight));
                g = _mm256_add_epi32(g, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + at)), weight));
                b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + at)), weight));
            }
            // [r g b alpha] from the three sums of eight lanes.
            const __m256i rg = _mm256_hadd_epi32(r, g);
            const __m256i b0 = _mm256_hadd_epi32(b, _mm256_setzero_si256());
            const __m256i quarters = _mm256_hadd_epi32(rg, b0);
            __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
            sum = _mm_add_epi32(sum, _mm_setr_epi32(0, 0, 0, e.alpha));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(firstPixel, _mm_set1_epi32(e.leading)));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(lastPixel, _mm_set1_epi32(e.trailing)));
            storeElement(sum, e.divisor, e.reciprocal, column0 + o * outputStride);
        }
    }

private:
    struct element {
        int start;       // the first in-row pixel
        int groups;      // of sixteen samples
        size_t weights;  // index of the first group's weights
        std::int32_t divisor;
        float reciprocal;
        std::int32_t alpha;  // 255 × the in-row weights
        std::int32_t leading;
        std::int32_t trailing;
    };

    size_t stride_;
    std::vector<std::int16_t> planes_;
    std::vector<element> elements_;
    std::vector<std::int16_t> weights_;
};
#endif

// The weights of the last few passes, kept for the next passes of the same sizes: a picture's two passes (the
// second of a square scaled to a square is the first again), and the next picture's.
std::shared_ptr<const lanczosTable> lanczosFor(int inputElementCount, int outputElementCount) {
    struct entry {
        int input = 0;
        int output = 0;
        std::shared_ptr<const lanczosTable> table;
    };
    static std::mutex mutex;
    static std::array<entry, 4> cached;
    static size_t next = 0;
    {
        std::lock_guard lock(mutex);
        for (const entry& e : cached) {
            if (e.table && e.input == inputElementCount && e.output == outputElementCount) return e.table;
        }
    }
    auto table = std::make_shared<const lanczosTable>(precomputeLanczos(inputElementCount, outputElementCount));
    std::lock_guard lock(mutex);
    cached[next++ % cached.size()] = {inputElementCount, outputElementCount, table};
    return table;
}

std::atomic<ScalerPath>& chosenPath() {
    static std::atomic<ScalerPath> chosen{processorHasAVX2() ? ScalerPath::AVX2 : ScalerPath::Portable};
    return chosen;
}

base::Status checkInputSize(int width, int height) {
    if (width < 1 || height < 1) return base::fail("Scale found an empty picture ({}x{})", width, height);
    if (width > MaxDimension || height > MaxDimension) {
        return base::fail("Scale found a picture too large ({}x{})", width, height);
    }
    return base::ok();
}

base::Status checkInput(const RGBAPicture& input) {
    const Rectangle& b = input.bounds;
    if (auto checked = checkInputSize(b.width(), b.height()); !checked) return checked;
    if (!holdsRows(input.pixels.size(), b, input.stride, 4)) {
        return base::fail("Scale found a pixel buffer too small for {}x{}", b.width(), b.height());
    }
    return base::ok();
}

base::Status checkOutput(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return base::fail("Scale found an invalid size ({}x{})", width, height);
    if (!allowedSize(width, height)) return base::fail("Scale found a size too large ({}x{})", width, height);
    return base::ok();
}

// How a pass reads its rows: the weights, each element's plan, and whether 32-bit sums are exact.
struct passPlan {
    std::shared_ptr<const lanczosTable> table;
    std::vector<elementPlan> plans;
    bool narrow = false;
};

base::Result<passPlan> planPass(int inputWidth, int scaledInputWidth) {
    passPlan pass;
    pass.table = lanczosFor(inputWidth, scaledInputWidth);
    const lanczosTable& table = *pass.table;
    const int samples = table.samplesPerOutputElement;
    const int maximum = (inputWidth - 1) * 4;

    // The clamping of positions, worked out once per pass: the in-row samples of each element, and the summed
    // weights of those that repeat the first or the last pixel.
    pass.plans.resize(static_cast<size_t>(scaledInputWidth));
    std::int64_t largestMagnitude = 0;
    for (int o = 0; o < scaledInputWidth; ++o) {
        const std::int16_t* weights = table.sampleMultipliers.data() + static_cast<size_t>(o) * samples;
        const int first = table.firstSamplePositions[static_cast<size_t>(o)];
        elementPlan& plan = pass.plans[static_cast<size_t>(o)];
        plan.begin = std::clamp(-first / 4, 0, samples);
        plan.end = std::clamp((maximum - first) / 4 + 1, plan.begin, samples);
        plan.offset = first + plan.begin * 4;
        plan.leading = plan.trailing = plan.multipliersSum = 0;
        std::int64_t magnitude = 0;
        for (int k = 0; k < samples; ++k) {
            if (k < plan.begin) plan.leading += weights[k];
            if (k >= plan.end) plan.trailing += weights[k];
            plan.multipliersSum += weights[k];
            magnitude += std::abs(weights[k]);
        }
        // The weights of an element always add up to a positive number; refuse rather than divide by zero.
        if (plan.multipliersSum <= 0) {
            return base::fail("Scale found no weight for element {} of {}", o, scaledInputWidth);
        }
        largestMagnitude = std::max(largestMagnitude, magnitude);
    }
    // Every partial sum is bounded by (sum of |weight|) × 255, so 32 bits are exact when that bound fits.
    pass.narrow = largestMagnitude * 255 <= std::numeric_limits<std::int32_t>::max();
    return pass;
}

// The first pass over rows that `rowAt(y)` gives one at a time (null for a row of transparent black, whose
// filtered values are all 0): the whole input need never be held.
template <class RowSource>
base::Result<RGBAPicture> filterRowsAndTranspose(int inputWidth, int inputHeight, const RowSource& rowAt,
                                                 int scaledInputWidth) {
    if (auto checked = checkOutput(inputHeight, scaledInputWidth); !checked) return std::unexpected(checked.error());
    auto pass = planPass(inputWidth, scaledInputWidth);
    if (!pass) return std::unexpected(pass.error());
    const lanczosTable& table = *pass->table;
    const std::vector<elementPlan>& plans = pass->plans;
    const int maximum = (inputWidth - 1) * 4;

    RGBAPicture output = RGBAPicture::make(inputHeight, scaledInputWidth);
    const size_t outputStride = static_cast<size_t>(output.stride);
#ifdef MARROWLUME_X86
    if (pass->narrow && chosenPath().load(std::memory_order_relaxed) == ScalerPath::AVX2) {
        avx2Pass avx2(inputWidth, table, plans);
        for (int y = 0; y < inputHeight; ++y) {
            const std::uint8_t* row = rowAt(y);
            if (row != nullptr) avx2.filter(row, inputWidth, maximum, plans, output.pixels.data(), outputStride, y);
        }
        return output;
    }
#endif
    for (int y = 0; y < inputHeight; ++y) {
        const std::uint8_t* row = rowAt(y);
        if (row == nullptr) continue;
        if (pass->narrow) {
            filterRow<std::int32_t>(row, maximum, table, plans, output.pixels.data(), outputStride, y);
        } else {
            filterRow<std::int64_t>(row, maximum, table, plans, output.pixels.data(), outputStride, y);
        }
    }
    return output;
}

// The first pass over rows of opaque YCbCr samples: with AVX2, each row is converted into planes of red, green
// and blue that the filter reads sixteen samples of one channel at a time (alpha, 255 everywhere, needs no
// sums); otherwise each row is converted to RGBA for the pass above.
template <class RowSource>
base::Result<RGBAPicture> filterYCbCrRowsAndTranspose(int inputWidth, int inputHeight, const RowSource& rowAt,
                                                      int scaledInputWidth) {
#ifdef MARROWLUME_X86
    if (chosenPath().load(std::memory_order_relaxed) == ScalerPath::AVX2) {
        if (auto checked = checkOutput(inputHeight, scaledInputWidth); !checked) {
            return std::unexpected(checked.error());
        }
        auto pass = planPass(inputWidth, scaledInputWidth);
        if (!pass) return std::unexpected(pass.error());
        if (pass->narrow) {
            RGBAPicture output = RGBAPicture::make(inputHeight, scaledInputWidth);
            avx2PlanarPass planar(inputWidth, *pass->table, pass->plans);
            for (int y = 0; y < inputHeight; ++y) {
                planar.filter(rowAt(y), inputWidth, output.pixels.data(), static_cast<size_t>(output.stride), y);
            }
            return output;
        }
    }
#endif
    const RowConverter converter(ColorModel::YCbCr);
    std::vector<std::uint8_t> row(static_cast<size_t>(inputWidth) * 4);
    return filterRowsAndTranspose(
        inputWidth, inputHeight,
        [&](int y) {
            converter.convert(rowAt(y), inputWidth, row.data());
            return row.data();
        },
        scaledInputWidth);
}

}  // namespace

bool scalerPathAvailable(ScalerPath path) { return path == ScalerPath::Portable || processorHasAVX2(); }

void useScalerPath(ScalerPath path) {
    if (scalerPathAvailable(path)) chosenPath().store(path, std::memory_order_relaxed);
}

base::Result<RGBAPicture> scaleHorizontallyAndTranspose(const RGBAPicture& input, int scaledInputWidth) {
    if (auto checked = checkInput(input); !checked) return std::unexpected(checked.error());
    const size_t inputStride = static_cast<size_t>(input.stride);
    return filterRowsAndTranspose(
        input.bounds.width(), input.bounds.height(),
        [&](int y) { return input.pixels.data() + static_cast<size_t>(y) * inputStride; }, scaledInputWidth);
}

}  // namespace detail

base::Result<RGBAPicture> Scale(const RGBAPicture& input, int outputWidth, int outputHeight) {
    if (auto checked = detail::checkInput(input); !checked) return std::unexpected(checked.error());
    if (auto checked = detail::checkOutput(outputWidth, outputHeight); !checked)
        return std::unexpected(checked.error());
    auto horizontal = detail::scaleHorizontallyAndTranspose(input, outputWidth);
    if (!horizontal) return horizontal;
    return detail::scaleHorizontallyAndTranspose(*horizontal, outputHeight);
}

namespace {

// Scale of a width × height picture whose first pass `firstPass(outputWidth)` makes from its rows.
template <class FirstPass>
base::Result<RGBAPicture> scaleRowsWith(int width, int height, int outputWidth, int outputHeight,
                                        const FirstPass& firstPass) {
    if (auto checked = detail::checkInputSize(width, height); !checked) return std::unexpected(checked.error());
    if (auto checked = detail::checkOutput(outputWidth, outputHeight); !checked) {
        return std::unexpected(checked.error());
    }
    auto horizontal = firstPass(outputWidth);
    if (!horizontal) return horizontal;
    return detail::scaleHorizontallyAndTranspose(*horizontal, outputHeight);
}

}  // namespace

base::Result<RGBAPicture> ScaleRows(int width, int height, const std::function<const std::uint8_t*(int)>& rowAt,
                                    int outputWidth, int outputHeight) {
    return scaleRowsWith(width, height, outputWidth, outputHeight, [&](int scaledWidth) {
        return detail::filterRowsAndTranspose(width, height, rowAt, scaledWidth);
    });
}

base::Result<RGBAPicture> ScaleYCbCrRows(int width, int height, const std::function<const std::uint8_t*(int)>& rowAt,
                                         int outputWidth, int outputHeight) {
    return scaleRowsWith(width, height, outputWidth, outputHeight, [&](int scaledWidth) {
        return detail::filterYCbCrRowsAndTranspose(width, height, rowAt, scaledWidth);
    });
}

}  // namespace bitmap

namespace bitmap {

namespace {

// ScaleSquare of a width × height picture whose rows `copyRow(y, x, count, out)` writes a part of, as 8-bit
// premultiplied RGBA: `count` pixels from column x of row y. `held`: whether the picture has its pixels.
template <class CopyRow>
base::Result<RGBAPicture> scaleSquareOf(std::int64_t width, std::int64_t height, bool held, const CopyRow& copyRow,
                                        std::int64_t left, std::int64_t top, int size, int outputWidth,
                                        int outputHeight) {
    if (size < 1 || size > MaxDimension) return base::fail("Scale found a square of size {}", size);
    if (!allowedSize(size, size)) return base::fail("Scale found a picture too large ({}x{})", size, size);
    if (auto checked = detail::checkOutput(outputWidth, outputHeight); !checked) {
        return std::unexpected(checked.error());
    }
    // The square's columns and rows that fall on the picture; one row buffer, transparent elsewhere.
    const auto overlap = [size](std::int64_t offset, std::int64_t extent) -> std::pair<std::int64_t, std::int64_t> {
        if (offset >= extent || offset <= -std::int64_t{size}) return {0, 0};
        return {std::max<std::int64_t>(0, -offset), std::min<std::int64_t>(size, extent - offset)};
    };
    const auto [firstColumn, lastColumn] = overlap(left, width);
    const auto [firstRow, lastRow] = overlap(top, height);
    std::vector<std::uint8_t> row(static_cast<size_t>(size) * 4, 0);
    auto rowAt = [&](int y) -> const std::uint8_t* {
        if (!held || firstColumn >= lastColumn || y < firstRow || y >= lastRow) return nullptr;
        copyRow(top + y, left + firstColumn, lastColumn - firstColumn, row.data() + firstColumn * 4);
        return row.data();
    };
    auto horizontal = detail::filterRowsAndTranspose(size, size, rowAt, outputWidth);
    if (!horizontal) return horizontal;
    return detail::scaleHorizontallyAndTranspose(*horizontal, outputHeight);
}

}  // namespace

base::Result<RGBAPicture> ScaleSquare(const RGBAPicture& input, std::int64_t left, std::int64_t top, int size,
                                      int outputWidth, int outputHeight) {
    const Rectangle& b = input.bounds;
    const bool held = !b.empty() && holdsRows(input.pixels.size(), b, input.stride, 4);
    return scaleSquareOf(
        std::max(b.width(), 0), std::max(b.height(), 0), held,
        [&](std::int64_t y, std::int64_t x, std::int64_t count, std::uint8_t* out) {
            std::copy_n(input.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(input.stride) +
                            static_cast<size_t>(x) * 4,
                        static_cast<size_t>(count) * 4, out);
        },
        left, top, size, outputWidth, outputHeight);
}

base::Result<RGBAPicture> ScaleSquare(const Picture& input, std::int64_t left, std::int64_t top, int size,
                                      int outputWidth, int outputHeight) {
    if (input.model == ColorModel::RGBA && input.rgba) {
        return ScaleSquare(*input.rgba, left, top, size, outputWidth, outputHeight);
    }
    const RowConverter converter(input.model, input.palette);
    const int bytes = bytesPerPixel(input.model);
    return scaleSquareOf(
        std::max(input.width(), 0), std::max(input.height(), 0), input.consistent() && !input.bounds.empty(),
        [&](std::int64_t y, std::int64_t x, std::int64_t count, std::uint8_t* out) {
            converter.convert(rowSamples(input, static_cast<int>(y)) + static_cast<size_t>(x) * bytes,
                              static_cast<int>(count), out);
        },
        left, top, size, outputWidth, outputHeight);
}

}  // namespace bitmap
