// bench/list_scale: a card of small photos back to back, 1,000, 10,000 and 100,000 of
// them, scanned and saved through the window's controls, page cache hot: the scan's time
// per photo should not grow with the length of the list.
#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_rig.h"
#include "platform/files/files.h"

namespace velkor::bench {
namespace {

// Writes count photos, each padded to its sector, taken in turn from photos.
void WriteCard(const std::string& image, const std::vector<ByteSet>& photos, int count) {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    const std::vector<char> lead(64 * 512, 0);
    out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
    for (int i = 0; i < count; ++i) {
        const ByteSet& photo = photos[static_cast<std::size_t>(i) % photos.size()];
        out.write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
        const std::vector<char> pad((512 - photo.size() % 512) % 512, 0);
        out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
    }
    out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
}

void Card(const std::string& directory, const std::vector<ByteSet>& photos, int count) {
    const std::string image = directory + "/list-scale.img";
    WriteCard(image, photos, count);
    double scan = 0;
    double save = 0;
    int found = 0;
    {
        Rig rig(image);
        scan = rig.Scan();
        found = rig.Found();
        const std::string out = directory + "/list-scale-out";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        save = rig.Save(out);
        std::filesystem::remove_all(out);
    }
    std::printf("%d photos: scan %.2f s, %.3f ms per photo, found %d; save %.2f s, %.3f ms per photo\n", count, scan,
                scan / count * 1000.0, found, save, save / count * 1000.0);
    std::fflush(stdout);
    std::filesystem::remove(image);
}

// Ticking and unticking every entry of a list of count, as "全选" and "反选" do, in a shown window.
void TickAll(int count) {
    QWidget window;
    QtTreeBox tree(&window);
    tree.resize(200, 400);
    window.show();
    for (int i = 0; i < count; ++i) tree.Append(std::to_string(10000000 + i) + ".jpg");
    tree.ShowAppended();
    QCoreApplication::processEvents();
    const auto begin = std::chrono::steady_clock::now();
    tree.SetAllTicks(true);
    QCoreApplication::processEvents();
    const double tick = Seconds(std::chrono::steady_clock::now() - begin);
    const auto middle = std::chrono::steady_clock::now();
    tree.SetAllTicks(false);
    QCoreApplication::processEvents();
    const double untick = Seconds(std::chrono::steady_clock::now() - middle);
    std::printf("%d entries: tick all %.3f s, untick all %.3f s, %d ticked after\n", count, tick, untick, tree.TickedCount());
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
    const std::string directory = argc > 1 ? argv[1] : "/tmp";
    std::vector<velkor::ByteSet> photos;
    // Small photos of 20 to 60 KB, as a phone's thumbnails or an old camera's shots.
    for (int i = 0; i < 500; ++i) {
        photos.push_back(velkor::synth::MakeJpeg(480 + 8 * (i % 20), 360, {.quality = 85, .seed = static_cast<std::uint32_t>(i + 1)}));
    }
    for (const int count : {1000, 10000, 100000}) velkor::bench::Card(directory, photos, count);
    velkor::bench::TickAll(100000);
    return 0;
}
