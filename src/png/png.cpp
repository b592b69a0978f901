/*
 * Writes RGB and 16-colour pictures as PNG files or into memory, and reads PNG files back as RGBA.
 * For a file, png_write_indexed enlarges and colours the picture and hands it to png_write_rgb,
 * which feeds libpng row by row; the callbacks pass the bytes to a File, and errors come back by
 * longjmp. Encoding to memory and reading use libpng's simplified png_image calls, which report
 * failure by return value and so need neither callbacks nor setjmp. No state is kept between
 * calls.
 */
#include "png/png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace png {

namespace {

// A file being written. A regular file that was not finished is removed, so that no empty or
// cut picture is left looking like a good one; anything else (a device, a FIFO) is left alone.
struct File {
    FILE* f = nullptr;
    const char* path = nullptr;  // set when f is a regular file
    bool done = false;
    int write_errno = 0;  // errno of the first failed write
    // close() leaves f null, so a stream it has closed is not closed again here. After a failed
    // close(), done is still false and a regular file is removed.
    ~File() {
        if (f) std::fclose(f);
        if (path && !done) std::remove(path);
    }
    // Flushes and closes; false with the reason when anything written was lost.
    bool close(std::string* why) {
        // Small writes sit in the stdio buffer, so a full disk may show only at the flush or the
        // close; each errno is saved before the next call can change it.
        const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
        const int flush_errno = errno;
        const bool closed = std::fclose(f) == 0;
        const int close_errno = errno;
        f = nullptr;
        if (flushed && closed) return done = true;
        const int e = write_errno ? write_errno : !flushed ? flush_errno : close_errno;
        *why = std::strerror(e ? e : EIO);
        return false;
    }
};

// libpng's errors and warnings go to the caller instead of stderr.
struct Errors {
    File* file;
    char message[128];
};

extern "C" void on_png_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<Errors*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg);
    // libpng does not allow an error handler to return. The message is copied first, cut to 127
    // characters, since its text need not outlive the jump.
    png_longjmp(png, 1);
}

extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, size_t len) {
    auto* file = static_cast<File*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, len, file->f) != len) {
        // Kept so that png_write_rgb can report the system's reason instead of the bare "write
        // error"; png_error does not come back here.
        file->write_errno = errno;
        png_error(png, "write error");
    }
}

extern "C" void on_png_flush(png_structp png) {
    (void)std::fflush(static_cast<File*>(png_get_io_ptr(png))->f);
}

}  // namespace

bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* err) {
    File file;
    file.f = std::fopen(path, "wb");
    if (!file.f) {
        if (err) *err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fileno(file.f), &st) == 0 && S_ISREG(st.st_mode)) file.path = path;
    Errors errors{&file, ""};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        if (err) *err = "out of memory";
        return false;
    }
    // An error in the libpng calls below lands here. Both structs are created before this point
    // and their pointers stay unchanged until the final destroy, so they can be freed after the
    // jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (err)
            *err = std::string("cannot write ") + path + ": " +
                   (file.write_errno ? std::strerror(file.write_errno) : errors.message);
        return false;
    }
    png_set_write_fn(png, &file, on_png_write, on_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding, w * 3 bytes each: with w = 100, row 2 starts at byte 600.
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string why;
    if (!file.close(&why)) {
        if (err) *err = std::string("cannot write ") + path + ": " + why;
        return false;
    }
    return true;
}

bool png_write_indexed(const char* path, int w, int h, const uint8_t* idx,
                       const uint8_t palette[16][3], int scale, std::string* err) {
    if (scale < 1) scale = 1;
    const int W = w * scale, H = h * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Each source pixel becomes a square of scale by scale. With w = 4 and scale 3, the
            // output pixel x = 7, y = 4 takes idx[1 * 4 + 2], that is idx[6].
            uint8_t c = idx[(y / scale) * w + x / scale] & 15;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = expand6(palette[c][0]);
            p[1] = expand6(palette[c][1]);
            p[2] = expand6(palette[c][2]);
        }
    return png_write_rgb(path, W, H, rgb.data(), err);
}

bool png_encode_indexed(int w, int h, const uint8_t* idx, const uint8_t palette[16][3],
                        std::vector<uint8_t>* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    uint8_t map[16][3];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) map[i][k] = expand6(palette[i][k]);
    // The indices must not point past the 16 entries of the map.
    std::vector<uint8_t> pix(idx, idx + static_cast<size_t>(w) * h);
    for (uint8_t& p : pix) p &= 15;
    png_alloc_size_t size = 0;
    // A first pass only measures the encoded size; this is a macro, which takes image and size by
    // name. On failure here out is left as it was, while a failure of the second pass empties it.
    if (!png_image_write_get_memory_size(image, size, 0, pix.data(), 0, map)) return false;
    out->resize(size);
    const bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, pix.data(), 0, map);
    out->resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

bool png_read_rgba(const char* path, int* w, int* h, std::vector<uint8_t>* rgba, std::string* err) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        if (err) *err = std::string(path) + ": " + image.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it: four bytes a pixel, so a 10 by 4
    // picture needs 160. libpng converts whatever the file holds to this layout.
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        if (err) *err = std::string(path) + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return true;
}

}  // namespace png
