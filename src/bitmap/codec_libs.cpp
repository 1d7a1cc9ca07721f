// Codecs on libpng, libjpeg(-turbo), giflib and libwebp (decoding only).
//
// libpng and libjpeg report errors by longjmp. Every function that calls setjmp keeps only trivially destructible
// locals; the library state and all buffers live in a context owned by the caller, which releases them on every
// way out. Callbacks never let a C++ exception cross the libraries.

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <gif_lib.h>

#include <webp/decode.h>

#include "base/limits.hpp"
#include "bitmap/codec_platform.hpp"
#include "bitmap/pixels.hpp"

namespace bitmap::platform {
namespace {

// Moves the vector into shared read-only storage, so the samples themselves are not copied.
template <class Sample>
std::shared_ptr<const std::vector<std::uint8_t>> share(std::vector<Sample>&& samples) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(samples));
}

// ---------------------------------------------------------------------------------------------------- PNG

struct pngContext {
    // Stays null until libpng has made its struct; the destructor then has nothing to release.
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Picks the matching destroy function, so it must be set before the write struct is created.
    bool writing = false;
    std::string_view input;
    // Never passes input.size(), which keeps the subtraction in pngRead from wrapping.
    size_t offset = 0;
    std::string output;
    // A fixed array, so pngError can store its text without allocating just before it jumps.
    char message[200] = "unknown error";
    // Decoded picture.
    ColorModel model = ColorModel::RGBA;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
    // Points into samples when reading and into the caller's samples when writing; that storage
    // must not be reallocated once these are set.
    std::vector<png_bytep> rows;
    std::vector<std::array<std::uint8_t, 4>> palette;
    // Given back with the context when decoding fails, otherwise handed on to the picture.
    std::shared_ptr<const void> turn;

    // info may still be null when its creation failed after png was made.
    ~pngContext() {
        if (!png) return;
        if (writing) {
            png_destroy_write_struct(&png, info ? &info : nullptr);
        } else {
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
    }
};

// libpng does not allow an error handler to return. The text is cut to fit the message, then
// control goes back to the setjmp in readPNG or writePNG, which returns false.
void pngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<pngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Drops warnings; without a handler libpng would print them to stderr.
void pngWarning(png_structp, png_const_charp) {}

// libpng expects exactly `length` bytes or an error, so a short rest of the input counts as a
// truncated file.
void pngRead(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<pngContext*>(png_get_io_ptr(png));
    if (context->input.size() - context->offset < length) png_error(png, "unexpected EOF");
    std::memcpy(data, context->input.data() + context->offset, length);
    context->offset += length;
}

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<pngContext*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        context->output.append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        appended = false;
    }
    // Raised only after the catch block has ended, since png_error jumps away and must not leave a
    // handler that way.
    if (!appended) png_error(png, "out of memory");
}

// The output is a string, so there is nothing to flush. It is still passed to libpng, whose
// default would treat the io pointer as a FILE.
void pngFlush(png_structp) {}

// admit() of the picture, its turn kept in `turn` (or its refusal alone, without one); false with the refusal in
// `message`.
bool admitted(char* message, size_t size, std::uint64_t width, std::uint64_t height, int bytesPerPixel,
              std::shared_ptr<const void>* turn) {
    // The clamp keeps the product in checkSize within 64 bits: a claimed width of 4294967295
    // becomes 2147483647, and a refusal then names that number.
    const auto w = static_cast<std::int64_t>(std::min<std::uint64_t>(width, INT32_MAX));
    const auto h = static_cast<std::int64_t>(std::min<std::uint64_t>(height, INT32_MAX));
    // Locals with destructors are kept here and not in readPNG or startJPEG, whose setjmp frames
    // may hold none.
    base::Status refusal = base::ok();
    if (turn == nullptr) {
        refusal = checkSize(w, h, bytesPerPixel);
    } else if (auto admission = admit(w, h, bytesPerPixel)) {
        *turn = std::move(*admission);
    } else {
        refusal = std::unexpected(admission.error());
    }
    if (refusal) return true;
    std::snprintf(message, size, "%s", refusal.error().message().c_str());
    return false;
}

// Chooses the transformations that give one of our colour models.
bool choosePNGModel(pngContext& c, int colorType, int bitDepth) {
    // No byte swap is asked for below, so 16-bit samples keep PNG's order, high byte first.
    const bool deep = bitDepth == 16;
    const bool transparency = png_get_valid(c.png, c.info, PNG_INFO_tRNS) != 0;
    switch (colorType) {
        case PNG_COLOR_TYPE_PALETTE: {
            // Spreads packed indices to one per byte: a row of 10 pixels at 2 bits grows from 3
            // bytes to 10.
            if (bitDepth < 8) png_set_packing(c.png);
            png_colorp entries = nullptr;
            int count = 0;
            if (png_get_PLTE(c.png, c.info, &entries, &count) == 0) count = 0;
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            if (transparency) png_get_tRNS(c.png, c.info, &alphas, &alphaCount, nullptr);
            c.palette.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                // The transparency chunk may be shorter than the palette: with 16 colours and 3
                // alphas, entries 3 to 15 are opaque.
                const std::uint8_t alpha = (alphas && i < alphaCount) ? alphas[i] : 0xff;
                c.palette[static_cast<size_t>(i)] = {entries[i].red, entries[i].green, entries[i].blue, alpha};
            }
            c.model = ColorModel::Paletted;
            return true;
        }
        case PNG_COLOR_TYPE_GRAY:
            // Scales as well as unpacks: the 2-bit value 2 becomes 170.
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(c.png);
            if (transparency) {
                // Here the chunk names a single gray level as transparent. It becomes an alpha
                // channel, and the gray is then tripled to reach the four samples of the NRGBA
                // models.
                png_set_tRNS_to_alpha(c.png);
                png_set_gray_to_rgb(c.png);
                c.model = deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
            } else {
                c.model = deep ? ColorModel::Gray16 : ColorModel::Gray;
            }
            return true;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            // There is no model with gray and alpha among those used here, so the gray is widened
            // to three channels beside its alpha.
            png_set_gray_to_rgb(c.png);
            c.model = deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
            return true;
        case PNG_COLOR_TYPE_RGB:
            if (transparency) {
                png_set_tRNS_to_alpha(c.png);
                c.model = deep ? ColorModel::NRGBA64 : ColorModel::NRGBA;
            } else {
                // Adds an opaque fourth sample after the blue. At full alpha, straight and
                // premultiplied colours are the same, so the RGBA models fit without a conversion.
                png_set_filler(c.png, 0xffff, PNG_FILLER_AFTER);
                c.model = deep ? ColorModel::RGBA64 : ColorModel::RGBA;
            }
            return true;
        // The file already holds four samples with straight alpha, so no transformation is needed.
        case PNG_COLOR_TYPE_RGB_ALPHA: c.model = deep ? ColorModel::NRGBA64 : ColorModel::NRGBA; return true;
        default: std::snprintf(c.message, sizeof c.message, "unsupported colour type %d", colorType); return false;
    }
}

bool readPNG(pngContext& c) {
    // An error in any libpng call below comes back here and ends as false, with the text in
    // c.message. The caller's context then releases the buffers and the library state.
    if (setjmp(png_jmpbuf(c.png))) return false;
    // Must precede png_read_info, which applies these limits to the header.
    png_set_user_limits(c.png, MaxDimension, MaxDimension);
    png_set_read_fn(c.png, &c, pngRead);
    png_read_info(c.png, c.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(c.png, c.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // A first check at one byte per pixel and without a turn: an oversized picture is refused
    // before its palette is copied, and nothing waits yet.
    if (!admitted(c.message, sizeof c.message, width, height, 1, nullptr)) return false;
    if (!choosePNGModel(c, colorType, bitDepth)) return false;
    // Admitted with the decoded model's bytes (16-bit samples take twice the room).
    if (!admitted(c.message, sizeof c.message, width, height, bytesPerPixel(c.model), &c.turn)) return false;
    // Deflate expands data at most 1032 times: a header that claims more pixel data than the whole file could
    // carry is refused before the rows are allocated.
    const std::uint64_t pixelBits = std::uint64_t{width} * height * png_get_channels(c.png, c.info) * bitDepth;
    // For 1000x1000 RGB at 8 bits this is 3,000,000 bytes, so a file of 2906 bytes is refused and
    // one of 2907 goes on. The bits are those stored in the file, before any widening.
    if (pixelBits / 8 > std::uint64_t{1032} * c.input.size()) {
        std::snprintf(c.message, sizeof c.message, "image data too short for %ux%u", static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        return false;
    }
    // Has to be requested before png_read_update_info fixes the transformations; png_read_image
    // then runs the passes of an interlaced file.
    png_set_interlace_handling(c.png);
    png_read_update_info(c.png, c.info);
    c.width = static_cast<int>(width);
    c.height = static_cast<int>(height);
    const size_t rowBytes = static_cast<size_t>(c.width) * static_cast<size_t>(bytesPerPixel(c.model));
    // The buffer is sized from our model while libpng writes rows of its own size. If the two ever
    // differed, the rows would overrun or be misread.
    if (png_get_rowbytes(c.png, c.info) != rowBytes) {
        std::snprintf(c.message, sizeof c.message, "unexpected row layout");
        return false;
    }
    // If memory runs out, bad_alloc leaves this function, the caller's context cleans up, and
    // Decode turns it into an error.
    c.samples.resize(rowBytes * static_cast<size_t>(c.height));
    c.rows.resize(static_cast<size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
        c.rows[static_cast<size_t>(y)] = c.samples.data() + static_cast<size_t>(y) * rowBytes;
    png_read_image(c.png, c.rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(c.png, nullptr);
    return true;
}

// Expects c.rows to hold `height` pointers to rows of 8-bit samples. As in readPNG, a library
// error returns to the setjmp and gives false.
bool writePNG(pngContext& c, int width, int height, int channels) {
    if (setjmp(png_jmpbuf(c.png))) return false;
    png_set_write_fn(c.png, &c, pngWrite, pngFlush);
    png_set_IHDR(c.png, c.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(c.png, c.info);
    png_write_image(c.png, c.rows.data());
    png_write_end(c.png, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------------- JPEG

struct jpegErrors {
    // Must stay the first member: libjpeg only knows this part, and jpegErrorExit casts its
    // address back to the whole struct.
    jpeg_error_mgr manager;
    // Valid only while the function that last called setjmp on it is still running, so each step
    // that can fail sets it again.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect this handler to return, so it always ends in the jump, with the message
// stored first.
void jpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<jpegErrors*>(info->err);
    // This code is what exceeding max_memory_to_use ends in, so it gets a text that names the
    // limit, 200 MB.
    if (info->err->msg_code == JERR_NO_BACKING_STORE) {
        std::snprintf(errors->message, sizeof errors->message, "the picture needs more than %llu MB to decode",
                      static_cast<unsigned long long>(base::limits::jpegWorkingBytes / 1'000'000));
    } else {
        (*info->err->format_message)(info, errors->message);
    }
    std::longjmp(errors->jump, 1);
}

// Warnings pass, except the end of the data before the end of the picture: a truncated file is an error, also
// when a marker follows the cut.
void jpegEmitMessage(j_common_ptr info, int level) {
    // Negative levels are warnings, the others trace messages, which are dropped.
    if (level >= 0) return;
    if (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER) jpegErrorExit(info);
    info->err->num_warnings++;
}

// Must run before the compressor or decompressor is created, since creation itself can already
// report an error. jpeg_std_error fills the whole table, so the two handlers are replaced after
// it.
jpeg_error_mgr* initErrors(jpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = jpegErrorExit;
    manager->emit_message = jpegEmitMessage;
    std::snprintf(errors.message, sizeof errors.message, "unknown error");
    return manager;
}

// Once startJPEG has run, info points at errors inside the same object, so the context must not be
// copied or moved.
struct jpegReadContext {
    jpeg_decompress_struct info{};
    jpegErrors errors{};
    // Set only after jpeg_create_decompress returned, so the destructor leaves an unfinished
    // struct alone.
    bool created = false;
    std::string_view input;
    ColorModel model = ColorModel::YCbCr;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
    std::shared_ptr<const void> turn;

    ~jpegReadContext() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Reads the header and starts decoding; c.width, c.height and c.model are then set.
bool startJPEG(jpegReadContext& c) {
    c.info.err = initErrors(c.errors);
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_decompress(&c.info);
    c.created = true;
    // The source reads the caller's bytes in place; they must stay valid until decoding ends.
    jpeg_mem_src(&c.info, reinterpret_cast<const unsigned char*>(c.input.data()),
                 static_cast<unsigned long>(c.input.size()));
    jpeg_read_header(&c.info, TRUE);
    int components = 0;
    switch (c.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            // Gray and YCbCr are kept as stored, without a conversion to RGB.
            c.info.out_color_space = JCS_GRAYSCALE;
            c.model = ColorModel::Gray;
            components = 1;
            break;
        case JCS_YCbCr:
            c.info.out_color_space = JCS_YCbCr;
            c.model = ColorModel::YCbCr;
            components = 3;
            break;
        case JCS_RGB:
            // libjpeg-turbo's extension adds a fourth byte of 255, so the rows already have the
            // layout of RGBA.
            c.info.out_color_space = JCS_EXT_RGBA;
            c.model = ColorModel::RGBA;
            components = 4;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            // The library turns YCCK into CMYK, so one model serves both.
            c.info.out_color_space = JCS_CMYK;
            c.model = ColorModel::CMYK;
            components = 4;
            break;
        default:
            std::snprintf(c.errors.message, sizeof c.errors.message, "unsupported colour space %d",
                          static_cast<int>(c.info.jpeg_color_space));
            return false;
    }
    // Before jpeg_start_decompress, which allocates the decoder's working memory. The call may
    // wait for a turn.
    if (!admitted(c.errors.message, sizeof c.errors.message, c.info.image_width, c.info.image_height, components,
                  &c.turn)) {
        return false;
    }
    // Chroma samples are repeated over the pixels that they cover.
    c.info.do_fancy_upsampling = FALSE;
    // A progressive picture keeps its coefficients while it decodes: bounded, past which the decoder asks for a
    // backing store that it does not have and fails.
    c.info.mem->max_memory_to_use = static_cast<long>(base::limits::jpegWorkingBytes);
    jpeg_start_decompress(&c.info);
    // The admission and the model's stride both rest on this count; another one would shift each
    // row.
    if (c.info.output_components != components) {
        std::snprintf(c.errors.message, sizeof c.errors.message, "unexpected component count %d",
                      c.info.output_components);
        return false;
    }
    c.width = static_cast<int>(c.info.output_width);
    c.height = static_cast<int>(c.info.output_height);
    return true;
}

// Sets its own jump target, because the one from startJPEG died when that function returned. It
// also keeps setjmp out of readJPEG, which resizes a vector between rows. The memory source never
// suspends, so the call either delivers the row or jumps.
bool readJPEGRow(jpegReadContext& c, JSAMPROW row) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_read_scanlines(&c.info, &row, 1);
    return true;
}

// Reads on to the end of the image and fails if rows are still unread.
bool finishJPEG(jpegReadContext& c) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_finish_decompress(&c.info);
    return true;
}

bool readJPEG(jpegReadContext& c) {
    if (!startJPEG(c)) return false;
    const size_t rowBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.info.output_components);
    // Rows are added as they are decoded, the room for all of them taken once the first one decoded: a header
    // that claims more than the data holds costs no memory.
    while (c.info.output_scanline < c.info.output_height) {
        // output_scanline counts the rows already delivered, so it is also the index of the next
        // one.
        const size_t offset = static_cast<size_t>(c.info.output_scanline) * rowBytes;
        // True only at the second row. For 4000x3000 in YCbCr the first row takes 12,000 bytes and
        // the whole 36,000,000 are reserved after it has decoded; a picture of one row never gets
        // here.
        if (offset == rowBytes) c.samples.reserve(rowBytes * static_cast<size_t>(c.height));
        c.samples.resize(offset + rowBytes);
        // The address is taken anew for each row, since the reserve or resize above may have moved
        // the samples.
        if (!readJPEGRow(c, c.samples.data() + offset)) return false;
    }
    return finishJPEG(c);
}

// Decodes a JPEG row by row into the caller's buffer, so the whole picture is never held here.
// start must succeed before next is called; it copies the header's results into the inherited
// members. next needs room for one full row of the model's samples, and finish belongs after the
// last row.
class jpegRows final : public JPEGRows {
public:
    explicit jpegRows(std::string_view bytes) { c_.input = bytes; }
    bool start() {
        if (!startJPEG(c_)) return false;
        turn_ = std::move(c_.turn);
        model_ = c_.model;
        width_ = c_.width;
        height_ = c_.height;
        return true;
    }
    std::string_view message() const { return c_.errors.message; }

    base::Status next(std::uint8_t* samples) override {
        // Past the last row libjpeg would only warn and deliver nothing, which would look like
        // success.
        if (c_.info.output_scanline >= c_.info.output_height) return base::fail("jpeg: no more rows");
        if (!readJPEGRow(c_, samples)) return base::fail("jpeg: {}", c_.errors.message);
        return base::ok();
    }
    // Fails when called before all rows were taken, as libjpeg then reports too little data read.
    base::Status finish() override {
        if (!finishJPEG(c_)) return base::fail("jpeg: {}", c_.errors.message);
        return base::ok();
    }

private:
    jpegReadContext c_;
};

// libjpeg keeps pointers to errors, destination and the context itself, so it must stay at one
// address while in use. Compressed bytes gather in buffer and move to output whenever it fills.
struct jpegWriteContext {
    jpeg_compress_struct info{};
    jpegErrors errors{};
    jpeg_destination_mgr destination{};
    bool created = false;
    std::string output;
    JOCTET buffer[65536];

    ~jpegWriteContext() {
        if (created) jpeg_destroy_compress(&info);
    }
};

// Makes the whole buffer free again; libjpeg calls it at the start and jpegEmptyBuffer after each
// flush.
void jpegInitDestination(j_compress_ptr info) {
    auto* c = static_cast<jpegWriteContext*>(info->client_data);
    c->destination.next_output_byte = c->buffer;
    c->destination.free_in_buffer = sizeof c->buffer;
}

// Appends `length` bytes of the buffer; fails the compression when memory runs out.
void jpegFlush(j_compress_ptr info, size_t length) {
    auto* c = static_cast<jpegWriteContext*>(info->client_data);
    bool appended = true;
    try {
        c->output.append(reinterpret_cast<const char*>(c->buffer), length);
    } catch (...) {
        appended = false;
    }
    if (!appended) {
        // The error is raised outside the catch block because error_exit jumps to writeJPEG.
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
}

boolean jpegEmptyBuffer(j_compress_ptr info) {
    auto* c = static_cast<jpegWriteContext*>(info->client_data);
    // Writes the full buffer whatever free_in_buffer says: libjpeg calls this when the buffer is
    // full and does not keep that field current then.
    jpegFlush(info, sizeof c->buffer);
    jpegInitDestination(info);
    return TRUE;
}

void jpegTermDestination(j_compress_ptr info) {
    auto* c = static_cast<jpegWriteContext*>(info->client_data);
    // Writes only the used part: with 60,000 bytes still free, the last 5,536.
    jpegFlush(info, sizeof c->buffer - c->destination.free_in_buffer);
}

// Needs `height` rows of `width` RGB triples without gaps. Library errors, and a failed append in
// jpegFlush, come back to the setjmp and give false.
bool writeJPEG(jpegWriteContext& c, int width, int height, const std::uint8_t* samples, int quality) {
    c.info.err = initErrors(c.errors);
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_compress(&c.info);
    c.created = true;
    c.info.client_data = &c;
    c.destination.init_destination = jpegInitDestination;
    c.destination.empty_output_buffer = jpegEmptyBuffer;
    c.destination.term_destination = jpegTermDestination;
    // Set after jpeg_create_compress, which clears this field.
    c.info.dest = &c.destination;
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = 3;
    c.info.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so the input format comes before it and the
    // quality, which it would overwrite, after it.
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // The library advances next_scanline itself. The destination never suspends, so each call
    // takes its row.
    while (c.info.next_scanline < c.info.image_height) {
        // The library only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<size_t>(c.info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    // Flushes the last bytes through jpegTermDestination; output is complete only after this.
    jpeg_finish_compress(&c.info);
    return true;
}

// ---------------------------------------------------------------------------------------------------- GIF

struct gifInput {
    std::string_view bytes;
    size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* buffer, int length) {
    auto* input = static_cast<gifInput*>(gif->UserData);
    // Returns fewer bytes at the end of the input, which giflib takes as a read failure; a
    // negative length counts as 0.
    const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), input->bytes.size() - input->offset);
    std::memcpy(buffer, input->bytes.data() + input->offset, count);
    input->offset += count;
    return static_cast<int>(count);
}

int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* output = static_cast<std::string*>(gif->UserData);
    try {
        output->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    } catch (...) {
        // A count other than `length` tells giflib that the write failed; the exception itself
        // must not pass through C code.
        return 0;
    }
    return length;
}

// Closes the file on every early return, through the call that matches its direction. Whoever
// closes it by hand must set gif to null first, because closing frees the struct.
struct gifCloser {
    GifFileType* gif = nullptr;
    bool writing = false;
    ~gifCloser() {
        int ignored = 0;
        if (!gif) return;
        if (writing) {
            EGifCloseFile(gif, &ignored);
        } else {
            DGifCloseFile(gif, &ignored);
        }
    }
};

std::unexpected<base::Error> gifFailure(int code) {
    // Some failures (a missing LZW code size, for one) leave the error code unset.
    const char* text = GifErrorString(code);
    if (!text) return base::fail("gif: malformed data (error {})", code);
    return base::fail("gif: {}", text);
}

// The row order of an interlaced frame: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> gifRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    // With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row comes once.
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    }
    return order;
}

// ---------------------------------------------------------------------------------------------------- WebP

const char* webpStatus(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "no error";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "malformed data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "unexpected end of data";
    }
    return "unknown error";
}

}  // namespace

base::Result<Picture> decodePNG(std::string_view bytes) {
    pngContext c;
    c.input = bytes;
    // The context goes in as the error pointer, which is how pngError finds the message to fill.
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, pngError, pngWarning);
    if (!c.png) return base::fail("png: out of memory");
    c.info = png_create_info_struct(c.png);
    if (!c.info) return base::fail("png: out of memory");
    if (!readPNG(c)) return base::fail("png: {}", c.message);
    Picture picture = samplePicture(c.model, c.width, c.height, std::move(c.samples));
    // Filled only for a paletted file, otherwise empty.
    picture.palette = std::move(c.palette);
    picture.turn = std::move(c.turn);
    return picture;
}

// `samples` must hold width * height * channels bytes without gaps; that is not checked here. The
// row pointers refer to the caller's memory, which is enough because writing ends before the
// return.
base::Result<std::string> encodePNG(int width, int height, int channels, std::span<const std::uint8_t> samples) {
    pngContext c;
    c.writing = true;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, pngError, pngWarning);
    if (!c.png) return base::fail("png: out of memory");
    c.info = png_create_info_struct(c.png);
    if (!c.info) return base::fail("png: out of memory");
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    c.rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The library only reads the rows it is given.
        c.rows[static_cast<size_t>(y)] = const_cast<png_bytep>(samples.data() + static_cast<size_t>(y) * rowBytes);
    }
    if (!writePNG(c, width, height, channels)) return base::fail("png: {}", c.message);
    // A member is not moved implicitly on return, so without std::move the whole file would be
    // copied.
    return std::move(c.output);
}

// The reader keeps a view of `bytes` and decodes from it in place, so the caller must keep them
// alive as long as the reader is used.
base::Result<std::unique_ptr<JPEGRows>> JPEGRows::open(std::string_view bytes) {
    auto rows = std::make_unique<jpegRows>(bytes);
    if (!rows->start()) return base::fail("jpeg: {}", rows->message());
    return std::unique_ptr<JPEGRows>(std::move(rows));
}

base::Result<Picture> decodeJPEG(std::string_view bytes) {
    jpegReadContext c;
    c.input = bytes;
    if (!readJPEG(c)) return base::fail("jpeg: {}", c.errors.message);
    Picture picture = samplePicture(c.model, c.width, c.height, std::move(c.samples));
    // The context is about to be destroyed; moving the turn out keeps the place taken while the
    // picture lives.
    picture.turn = std::move(c.turn);
    return picture;
}

base::Result<std::string> encodeJPEG(int width, int height, std::span<const std::uint8_t> samples, int quality) {
    // On the heap, since the context carries a buffer of 64 KiB.
    auto c = std::make_unique<jpegWriteContext>();
    if (!writeJPEG(*c, width, height, samples.data(), quality)) return base::fail("jpeg: {}", c->errors.message);
    return std::move(c->output);
}

// Walks the records up to the first image, remembering the transparent index on the way, then
// checks the frame, builds the palette and reads the lines. Nothing after that image is read, so
// later frames, or damage in them, go unnoticed.
base::Result<Picture> decodeGIF(std::string_view bytes) {
    gifInput input{bytes};
    int error = 0;
    gifCloser file{DGifOpen(&input, gifRead, &error)};
    if (!file.gif) return gifFailure(error);
    GifFileType* gif = file.gif;

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gifFailure(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return base::fail("gif: missing image data");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifFailure(gif->Error);
            // The first byte of a block is its length and the data follows it. If several control
            // extensions precede the image, the last one counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
                    return base::fail("gif: invalid graphic control extension");
                }
                transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be consumed, or the next record type would be read
            // from the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifFailure(gif->Error);
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }

    if (DGifGetImageDesc(gif) == GIF_ERROR) return gifFailure(gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0 ||
        frame.Left + frame.Width > gif->SWidth || frame.Top + frame.Height > gif->SHeight) {
        return base::fail("gif: frame bounds larger than image bounds");
    }
    // One byte per pixel, the size of an index. The turn is a local here, so each failure below
    // gives it back.
    auto turn = admit(frame.Width, frame.Height, 1);
    if (!turn) return base::fail("gif: {}", turn.error());
    // An LZW code of at least 2 bits gives at most 4096 pixels: a frame that claims more than the whole file
    // could carry is refused before its pixels are allocated.
    if (std::int64_t{frame.Width} * frame.Height > std::int64_t{4096} * 4 * static_cast<std::int64_t>(bytes.size())) {
        // A byte holds at most four 2-bit codes, hence the factor 4. A file of 100 bytes may claim
        // up to 1,638,400 pixels: 1280x1280 passes, 1281x1280 does not.
        return base::fail("gif: image data too short for {}x{}", frame.Width, frame.Height);
    }
    // The frame's own table takes precedence over the global one. Both belong to the open file, so
    // the colours are copied below.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map) return base::fail("gif: no color table");

    std::vector<std::array<std::uint8_t, 4>> palette;
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& color = map->Colors[i];
        palette.push_back({color.Red, color.Green, color.Blue, 0xff});
    }
    if (transparent >= 0 && transparent < 256) {
        // A transparent index past the table adds transparent entries up to it.
        if (static_cast<size_t>(transparent) >= palette.size()) {
            // With 16 colours and transparent index 20 the palette grows to 21 entries, 16 to 20
            // transparent.
            palette.resize(static_cast<size_t>(transparent) + 1, {0, 0, 0, 0});
        }
        palette[static_cast<size_t>(transparent)] = {0, 0, 0, 0};
    }

    const int width = frame.Width;
    const int height = frame.Height;
    std::vector<std::uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (width > 0) {
        // Lines arrive in stored order; y is where each one belongs in the finished picture.
        for (int y : gifRowOrder(height, frame.Interlace)) {
            if (DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) ==
                GIF_ERROR) {
                return gifFailure(gif->Error);
            }
        }
    }
    // An index is one byte, so with 256 entries each value is valid and the scan can be skipped.
    // Past this check the indices stay within the palette.
    if (palette.size() < 256) {
        for (std::uint8_t index : indices) {
            if (index >= palette.size()) return base::fail("gif: invalid pixel value");
        }
    }

    Picture picture;
    picture.model = ColorModel::Paletted;
    // Keeps the frame's place on the GIF's screen, so the bounds need not start at 0, 0.
    picture.bounds = {frame.Left, frame.Top, frame.Left + width, frame.Top + height};
    picture.stride = width;
    picture.pixels = share(std::move(indices));
    picture.palette = std::move(palette);
    picture.turn = std::move(*turn);
    return picture;
}

// Reads the features first, so the size is admitted before the samples are allocated, then lets
// libwebp decode straight into that vector. A failure at any step returns an error and gives the
// turn back.
base::Result<Picture> decodeWEBP(std::string_view bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return base::fail("webp: the decoder's version does not match");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The header's size is checked before any pixel is allocated.
    if (const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input); status != VP8_STATUS_OK) {
        return base::fail("webp: {}", webpStatus(status));
    }
    const WebPBitstreamFeatures& features = config.input;
    if (features.has_animation) return base::fail("webp: animated pictures are not supported");
    auto turn = admit(features.width, features.height, 4);
    if (!turn) return base::fail("webp: {}", turn.error());
    const int width = features.width;
    const int height = features.height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<std::uint8_t> samples(rowBytes * static_cast<size_t>(height));
    // Straight alpha: the premultiplication is the conversion's, the same as for every other format.
    config.output.colorspace = MODE_RGBA;
    // Tells libwebp that the buffer is ours: it writes into samples and WebPFreeDecBuffer does not
    // free them.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = samples.data();
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    // Lets the library check that the rows fit the buffer.
    config.output.u.RGBA.size = samples.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    // Before the status is looked at, so that it runs after a failed decode too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return base::fail("webp: {}", webpStatus(status));
    // Straight alpha always: a lossless stream's "no alpha" flag is only a hint.
    Picture picture = samplePicture(ColorModel::NRGBA, width, height, std::move(samples));
    picture.turn = std::move(*turn);
    return picture;
}

// `indices` must hold width * height bytes, one per pixel, which is not checked here.
base::Result<std::string> encodeGIF(int width, int height, std::span<const std::uint8_t> indices,
                                    std::span<const PaletteColor> palette) {
    std::vector<GifColorType> colors;
    for (const PaletteColor& color : palette) colors.push_back({color[0], color[1], color[2]});
    // giflib wants a table whose size is a power of two, and 256 entries are read from the pointer
    // below. A shorter palette is filled up with black, a longer one cut.
    colors.resize(256, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colors.data()),
                                                                   GifFreeMapObject);
    if (!map) return base::fail("gif: out of memory");

    std::string output;
    int error = 0;
    gifCloser file{EGifOpen(&output, gifWrite, &error), true};
    if (!file.gif) return gifFailure(error);
    GifFileType* gif = file.gif;
    // Selects GIF89a; it has to precede the screen descriptor, with which the version is written.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_ERROR) return gifFailure(gif->Error);
    // Without a table of its own the frame uses the screen's.
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) return gifFailure(gif->Error);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // EGifPutLine takes a pointer to writable pixels, so it gets a copy and the caller's
        // indices stay untouched.
        std::copy_n(indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width, row.data());
        if (EGifPutLine(gif, row.data(), width) == GIF_ERROR) return gifFailure(gif->Error);
    }
    // Closed by hand, because closing writes the end of the file and can fail, which gifCloser
    // would ignore. The pointer is cleared first so that it is not closed twice.
    file.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) return gifFailure(error);
    return output;
}

}  // namespace bitmap::platform
