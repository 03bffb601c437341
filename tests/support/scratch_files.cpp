#include "tests/support/scratch_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/drive/drive_table.h"
#include "platform/files/files.h"
#include "platform/files/files_system.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;

// Makes a failed check throw with what as its message, so a broken helper ends the test with that
// message instead of leaving it a half-made file.
void Require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

// Creates path when it does not exist, leaving an existing file as it is.
void Touch(const std::string& path) {
    // The temporary ofstream creates an empty file and closes at the end of the statement; an
    // existing file is not opened at all, so its bytes stay as they are.
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary);
    // Also fails when path exists but is a directory or another kind of non-regular file.
    Require(fs::is_regular_file(path), "cannot create " + path);
}

}  // namespace

ScratchDir::ScratchDir() {
    // The random name is taken only when no one has it.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (const fs::path& parent : ScratchParents()) {
        // Tries up to 100 names in each parent and stops as soon as path_ is set, so later parents
        // are never tried after a success.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            // A name such as "velkor-test-" followed by a number below 10^9.
            const fs::path candidate = parent / ("velkor-test-" + std::to_string(random() % 1000000000));
            std::error_code refused;
            if (fs::create_directory(candidate, refused)) path_ = candidate.string();
            // create_directory returns false with no error when the name is taken, which leads to
            // another try. Any real error, such as an unwritable parent, moves on to the next
            // parent instead.
            if (refused) break;
        }
    }
    Require(!path_.empty(), "cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Gives the owner full rights on the directory itself first, so that a test which made it
    // read-only does not stop remove_all. Errors are ignored, so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // On an error the iterator starts at its end, which leaves names empty.
    for (const auto& entry : fs::directory_iterator(directory, error)) names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

void PlaceBytes(const std::string& path, std::int64_t offset, ByteView bytes) {
    Touch(path);
    // in|out opens the file without truncating it, which requires it to exist, hence Touch.
    // Writing past the end after seekp extends the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Checked after close, so a failed seek, write or close all count.
    Require(!file.fail(), "short write to " + path);
}

void SizeFile(const std::string& path, std::int64_t size) {
    Touch(path);
    std::error_code error;
    fs::resize_file(path, static_cast<std::uintmax_t>(size), error);
    // Wine would not set the end of a 2.2 TiB image (1 TiB it did), but writes its last byte.
    if (error && size > 0 && static_cast<std::int64_t>(fs::file_size(path)) < size) {
        PlaceBytes(path, size - 1, ByteSet{0});
        error = {};
    }
    // Also fails when the resize failed but the file was already longer than size.
    Require(!error && static_cast<std::int64_t>(fs::file_size(path)) == size, "cannot size " + path);
}

std::string FileFingerprint(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr, "cannot read " + path);
    std::uint64_t hash = 1469598103934665603ull;
    std::uint64_t size = 0;
    unsigned char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        // The FNV-1a step, applied once to every byte: xor the byte in, then multiply.
        for (std::size_t i = 0; i < got; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
        size += got;
    }
    std::fclose(file);
    // For example "1024:" followed by the hash. The size is included, so a file that is only cut
    // short or extended also shows a change.
    return std::to_string(size) + ":" + std::to_string(hash);
}

void UseImageAsDriveC(const std::string& image, std::int64_t sectors) {
    // Sectors are 512 bytes, so 4000 sectors make a file of 2048000 bytes.
    SizeFile(image, sectors * 512);
    ArrangeDriveTable({{0, image}}, {{.letter = "C", .source = image, .diskNumber = 0}});
}

std::string StandIn(const std::string& path, const std::string& order) {
    const std::string program = path + kProgramSuffix;
    fs::copy_file(ExecutableDirectory() + "/velkor_stand_in" + kProgramSuffix, program, fs::copy_options::overwrite_existing);
    std::ofstream(program + ".do", std::ios::binary) << order;
    // The ofstream on the line above is a temporary that closes at the end of its statement, so
    // this check sees the flushed order.
    Require(fs::file_size(program + ".do") == order.size(), "cannot write " + program + ".do");
    return program;
}

}  // namespace velkor::testing
