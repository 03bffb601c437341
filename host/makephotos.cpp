// velkor-makephotos DIR COUNT [SEED]: writes COUNT synthesised photographs into DIR
// (photo_01.jpg, ...), in the codings cameras use, for the demo card and benchmarks.
// velkor-makephotos --photo OUT.jpg WIDTHxHEIGHT [options]: writes one camera-like photograph
// of a synthesised scene, for the benchmark cards (see Usage).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/camera_scene.h"
#include "host/photo_synth.h"
#include "platform/files/files.h"

namespace {

constexpr const char* kUsage =
    "usage: velkor-makephotos DIR COUNT [SEED]\n"
    "       velkor-makephotos --photo OUT.jpg WIDTHxHEIGHT [--seed N] [--quality Q] [--grain LEVELS]\n"
    "                         [--sampling 420|422|444] [--progressive] [--grayscale] [--restart ROWS]\n"
    "                         [--imprint TEXT] [--thumbnail THUMB.jpg]\n"
    "  --thumbnail also writes a 160x120 (120x160 upright) picture of the same scene for an EXIF thumbnail.\n";

// Status 2 stands for a command line that cannot be followed.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Says which path failed on stderr, so callers only need to stop.
bool Write(const std::string& path, const velkor::ByteSet& bytes) {
    if (velkor::WriteWholeFile(path, bytes)) return true;
    std::fprintf(stderr, "velkor-makephotos: cannot write %s\n", path.c_str());
    return false;
}

int MakeLandscapes(const std::string& directory, int count, std::uint32_t seed) {
    // Codings vary with the index: every fourth photo is progressive, every third has an EXIF
    // thumbnail, every fifth has horizontal factor 1, and even ones have vertical factor 2. For i
    // = 3 that is progressive, with a thumbnail, at factors 2 by 1.
    for (int i = 0; i < count; ++i) {
        velkor::synth::JpegOptions options;
        // Each photo gets its own seed from the run's seed and its index.
        options.seed = seed * 1000 + static_cast<std::uint32_t>(i);
        options.progressive = i % 4 == 3;
        options.exifThumbnail = i % 3 == 0;
        options.horizontalSampling = i % 5 == 4 ? 1 : 2;
        options.verticalSampling = i % 2 == 0 ? 2 : 1;
        // Widths cycle through 640, 800, 960, 1120, 1280 and 1440, with 4:3 heights: i = 2 gives
        // 960x720.
        const int width = 640 + 160 * (i % 6);
        const int height = width * 3 / 4;
        char name[32];
        // The index is padded to two digits; from photo 100 on, names take three.
        std::snprintf(name, sizeof name, "/photo_%02d.jpg", i + 1);
        // Stops at the first file that cannot be written, leaving the earlier ones in place.
        if (!Write(directory + name, velkor::synth::MakeJpeg(width, height, options))) return 1;
    }
    return 0;
}

struct PhotoRequest {
    std::string path;
    std::string thumbnailPath;
    int width = 0;
    int height = 0;
    velkor::synth::JpegOptions coding;
    velkor::synth::SceneOptions scene;
};

// Sets the luma sampling factors for a chroma subsampling named as cameras name it; false for others.
bool SetSampling(velkor::synth::JpegOptions& coding, const std::string& name) {
    if (name == "420") coding.horizontalSampling = 2, coding.verticalSampling = 2;
    else if (name == "422") coding.horizontalSampling = 2, coding.verticalSampling = 1;
    else if (name == "444") coding.horizontalSampling = 1, coding.verticalSampling = 1;
    else return false;
    return true;
}

// Reads the --photo form's arguments; false when they do not make a request.
bool ParsePhotoRequest(int argc, char** argv, PhotoRequest& request) {
    // The size must read as two integers joined by x, as in 4000x3000; argv[2] is the output path.
    if (argc < 4 || std::sscanf(argv[3], "%dx%d", &request.width, &request.height) != 2) return false;
    request.path = argv[2];
    // Quality is 92 unless --quality sets it.
    request.coding.quality = 92;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        // The two flags are checked before hasValue, so they may come last; every other option
        // needs an argument after it.
        const bool hasValue = i + 1 < argc;
        if (option == "--progressive") request.coding.progressive = true;
        else if (option == "--grayscale") request.coding.grayscale = true;
        else if (!hasValue) return false;
        else if (option == "--seed") request.scene.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (option == "--quality") request.coding.quality = std::atoi(argv[++i]);
        else if (option == "--grain") request.scene.grain = std::atoi(argv[++i]);
        else if (option == "--restart") request.coding.restartRows = std::atoi(argv[++i]);
        else if (option == "--imprint") request.scene.imprint = argv[++i];
        else if (option == "--thumbnail") request.thumbnailPath = argv[++i];
        else if (option == "--sampling") {
            // A sampling name other than 420, 422 or 444 rejects the whole request.
            if (!SetSampling(request.coding, argv[++i])) return false;
        } else return false;
    }
    // Each side must be from 16 to 12000 and quality from 1 to 100; anything else shows the usage.
    return request.width >= 16 && request.height >= 16 && request.width <= 12000 && request.height <= 12000 &&
           request.coding.quality >= 1 && request.coding.quality <= 100;
}

int MakePhoto(const PhotoRequest& request) {
    using namespace velkor::synth;
    if (!Write(request.path, EncodePixels(RenderScene(request.width, request.height, request.scene), request.width,
                                          request.height, request.coding))) {
        return 1;
    }
    if (request.thumbnailPath.empty()) return 0;
    // Cameras store the thumbnail in the frame's orientation, baseline 4:2:0, at a modest quality.
    const bool upright = request.height > request.width;
    // A portrait frame gets 120x160, and anything else, a square one included, gets 160x120.
    const int width = upright ? 120 : 160, height = upright ? 160 : 120;
    // The small scene keeps the photo's scene options, seed included, except that grain is 1 and
    // there is no imprint.
    SceneOptions small = request.scene;
    small.grain = 1;
    small.imprint.clear();
    // Starts from default coding and copies only grayscale, so the photo's progressive, sampling
    // and restart settings do not carry over.
    JpegOptions coding;
    coding.quality = 75;
    coding.grayscale = request.coding.grayscale;
    return Write(request.thumbnailPath, EncodePixels(RenderScene(width, height, small), width, height, coding)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --photo selects the single-photo form only as the first argument.
    if (argc >= 2 && std::strcmp(argv[1], "--photo") == 0) {
        PhotoRequest request;
        return ParsePhotoRequest(argc, argv, request) ? MakePhoto(request) : Usage();
    }
    if (argc < 3) return Usage();
    // COUNT is read with atoi, so a non-number makes no photos and exits 0; the seed is 1 unless
    // given.
    return MakeLandscapes(argv[1], std::atoi(argv[2]), static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1));
}
