// The Lanczos scaler at the sizes the system uses (the hash's 9 × 9, the icons' 256 × 256) and hashing a
// picture file; compare with bench/pillow_lanczos.py.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/scale.hpp"
#include "run.hpp"

namespace {

namespace fs = std::filesystem;

// A photo-like picture: smooth gradients with some texture.
bitmap::RGBAPicture photo(int width, int height) {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(width, height);
    // The fixed seed and the wrapping 32-bit arithmetic give the same picture on each run, so
    // times from different runs can be compared. bench/vips_scale.c repeats this generator and the
    // channel formulas below; change both together or the two programs scale different pictures.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits, so the texture adds 0 to 15.
            const int texture = static_cast<int>(state >> 28);
            std::uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            // The mask wraps the sum instead of clamping it: at width 1000 the last column gives
            // 999 * 255 / 1000 = 254, and with texture 15 the sum 269 becomes 13. Blue never
            // wraps, since it stays at or below 127 + 64 + 15 = 206.
            p[0] = static_cast<std::uint8_t>((x * 255 / width + texture) & 0xff);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + texture) & 0xff);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 64 + texture) & 0xff);
            p[3] = 255;
        }
    }
    return picture;
}

// Copies a square into a picture of its own, so the scaler later sees only the cut-out pixels.
// Nothing is checked here: left + size and top + size must stay within the source, as 50 + 900 and
// 300 + 900 do in 1000 × 1500.
bitmap::RGBAPicture crop(const bitmap::RGBAPicture& source, int left, int top, int size) {
    bitmap::RGBAPicture cropped = bitmap::RGBAPicture::make(size, size);
    for (int y = 0; y < size; ++y) {
        // Source and target rows each advance by their own stride, because the source is wider
        // than the square. With top 300 and left 50, the first row starts 300 strides and 200
        // bytes in.
        const auto* from =
            source.pixels.data() + static_cast<size_t>(top + y) * source.stride + static_cast<size_t>(left) * 4;
        std::copy_n(from, static_cast<size_t>(size) * 4,
                    cropped.pixels.data() + static_cast<size_t>(y) * cropped.stride);
    }
    return cropped;
}

// The input is made by the caller, so the timing covers the scaling together with making and
// releasing its result.
void scaleTo(benchmark::State& state, const bitmap::RGBAPicture& input, int width, int height) {
    for (auto _ : state) {
        auto scaled = bitmap::Scale(input, width, height);
        if (!scaled) state.SkipWithError(scaled.error().message().c_str());
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(scaled);
    }
}

void BM_Scale1000x1500To9x9(benchmark::State& state) {
    // Static, because the framework may call this function several times while it settles the
    // number of iterations; the picture is then made once.
    static const bitmap::RGBAPicture input = photo(1000, 1500);
    scaleTo(state, input, 9, 9);
}
BENCHMARK(BM_Scale1000x1500To9x9)->Unit(benchmark::kMillisecond);

void BM_Scale900x900CropTo256x256(benchmark::State& state) {
    static const bitmap::RGBAPicture input = crop(photo(1000, 1500), 50, 300, 900);
    scaleTo(state, input, 256, 256);
}
BENCHMARK(BM_Scale900x900CropTo256x256)->Unit(benchmark::kMillisecond);

void BM_Scale4000x3000To256x256(benchmark::State& state) {
    static const bitmap::RGBAPicture input = photo(4000, 3000);
    scaleTo(state, input, 256, 256);
}
BENCHMARK(BM_Scale4000x3000To256x256)->Unit(benchmark::kMillisecond);

// A q80 JPEG of the photo in a temporary directory, removed with the object; or, when BITMAP_BENCH_PICTURES names
// a directory, its "photo_<width>x<height>.jpg" (so that other programs can decode the same file).
struct jpegFile {
    fs::path directory;
    std::string path;
    size_t bytes = 0;
    jpegFile(int width, int height) {
        // An empty variable counts as unset. With a given directory the picture's content comes
        // from there, and the sizes only choose the file name, such as photo_1000x1500.jpg.
        if (const char* given = std::getenv("BITMAP_BENCH_PICTURES"); given != nullptr && *given != '\0') {
            path = (fs::path(given) / ("photo_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg")).string();
            std::error_code error;
            bytes = static_cast<size_t>(fs::file_size(path, error));
            // An empty path is how the constructor reports failure; the benchmarks test it before
            // their loops. Here it means that the given directory has no readable file of that
            // name.
            if (error) path.clear();
            // Returning before directory is set matters: the destructor removes whatever directory
            // names, and must leave the given pictures alone.
            return;
        }
        directory = fs::temp_directory_path() /
                    ("marrowlume-bitmap-bench-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        path = (directory / "photo.jpg").string();
        auto encoded = bitmap::Encode(photo(width, height), "jpeg");
        // The order counts: nothing is created on disk unless encoding succeeded, and the
        // directory must exist before the file is written. If a later step fails, the constructor
        // still completes, so the destructor clears what was made.
        if (!encoded || !base::createDirectories(directory.string()) || !base::writeFile(path, *encoded)) {
            path.clear();
            return;
        }
        bytes = encoded->size();
    }
    ~jpegFile() {
        std::error_code ignored;
        if (!directory.empty()) fs::remove_all(directory, ignored);
    }
};

// Reading and decoding the file alone: the limit of hashing it.
void decodeFile(benchmark::State& state, int width, int height) {
    // Made outside the loop, so encoding and writing the picture aren't timed.
    const jpegFile file(width, height);
    if (file.path.empty()) return state.SkipWithError("couldn't write the picture");
    for (auto _ : state) {
        auto bytes = base::readFile(file.path);
        auto picture = bitmap::Decode(*bytes);
        if (!picture) state.SkipWithError(picture.error().message().c_str());
        benchmark::DoNotOptimize(picture);
    }
    state.counters["bytes"] = static_cast<double>(file.bytes);
}

// Takes the same file as decodeFile at equal sizes, and also reads it anew in each iteration, so
// the difference between the two times is roughly what hashing adds to reading and decoding.
void hashFile(benchmark::State& state, int width, int height) {
    const jpegFile file(width, height);
    if (file.path.empty()) return state.SkipWithError("couldn't write the picture");
    for (auto _ : state) {
        auto hash = marrowlume::hashImageFile(file.path);
        if (!hash) state.SkipWithError(hash.error().message().c_str());
        benchmark::DoNotOptimize(hash);
    }
    state.counters["bytes"] = static_cast<double>(file.bytes);
}

void BM_DecodeJPEG1000x1500(benchmark::State& state) { decodeFile(state, 1000, 1500); }
BENCHMARK(BM_DecodeJPEG1000x1500)->Unit(benchmark::kMillisecond);
void BM_HashImageFileJPEG1000x1500(benchmark::State& state) { hashFile(state, 1000, 1500); }
BENCHMARK(BM_HashImageFileJPEG1000x1500)->Unit(benchmark::kMillisecond);
// Twelve million pixels against 1.5 million above, so a cost in proportion to the pixels shows as
// a factor of eight.
void BM_DecodeJPEG4000x3000(benchmark::State& state) { decodeFile(state, 4000, 3000); }
BENCHMARK(BM_DecodeJPEG4000x3000)->Unit(benchmark::kMillisecond);
void BM_HashImageFileJPEG4000x3000(benchmark::State& state) { hashFile(state, 4000, 3000); }
BENCHMARK(BM_HashImageFileJPEG4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
