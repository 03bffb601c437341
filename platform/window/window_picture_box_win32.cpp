// The picture box of the Win32 window runtime: the preview, drawn from the decoder's rows.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/preview_decode.h"
#include "platform/text/windows_text.h"
#include "platform/window/window_runtime.h"
#include "platform/window/window_runtime_win32.h"

namespace velkor::win32_window {
namespace {

// The window's user data points at this box, and the static Procedure paints through that pointer.
class Win32PictureBox final : public PictureBox {
public:
    explicit Win32PictureBox(HWND window) : window_(window) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    void SetPicture(ByteView bytes) override {
        // The old picture and notice are dropped first, so empty bytes leave the box blank.
        shown_ = {};
        notice_.clear();
        if (!bytes.empty()) {
            RECT area{};
            ::GetClientRect(window_, &area);
            // The preview is decoded for the current client size.
            PreviewPicture picture = DecodePreview(bytes, area.right, area.bottom);
            if (picture.outcome == PreviewOutcome::kDecoded) {
                shown_ = std::move(picture);
            } else {
                notice_ = (Words::tr("无法预览：") + WhyNoPreview(picture.outcome)).Utf8();
            }
        }
        ::InvalidateRect(window_, nullptr, TRUE);
    }
    bool HasPicture() const override { return shown_.outcome == PreviewOutcome::kDecoded; }
    std::string Notice() const override { return notice_; }
    PictureSize ShownSize() const override {
        return HasPicture() ? PictureSize{shown_.shownWidth, shown_.shownHeight} : PictureSize{};
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* box = reinterpret_cast<Win32PictureBox*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Only WM_PAINT is handled here. All other messages go to DefWindowProcW, as do paints
        // that arrive before the box is attached.
        if (message != WM_PAINT || box == nullptr) return ::DefWindowProcW(window, message, w, l);
        PAINTSTRUCT paint{};
        HDC context = ::BeginPaint(window, &paint);
        box->Paint(context);
        ::EndPaint(window, &paint);
        return 0;
    }

private:
    void Paint(HDC context) const {
        RECT area{};
        ::GetClientRect(window_, &area);
        ::FillRect(context, &area, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        if (HasPicture()) {
            PaintPicture(context, area);
        } else if (!notice_.empty()) {
            const std::wstring text = Widen(notice_);
            ::SetBkMode(context, TRANSPARENT);
            ::SelectObject(context, ::GetStockObject(DEFAULT_GUI_FONT));
            RECT measured = area;
            ::DrawTextW(context, text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
            RECT placed = area;
            placed.top = std::max(0L, (area.bottom - (measured.bottom - measured.top)) / 2);
            ::DrawTextW(context, text.c_str(), -1, &placed, DT_CENTER | DT_WORDBREAK);
        }
    }
    // The decoder hands rows of R, G, B; a device-independent bitmap wants B, G, R in rows of whole words.
    void PaintPicture(HDC context, const RECT& area) const {
        const int width = shown_.width;
        const int height = shown_.height;
        // Each row is rounded up to a multiple of 4 bytes. For example, width 5 gives 15 bytes,
        // padded to 16.
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            // Source rows are packed with no padding, width * 3 bytes each.
            const std::uint8_t* from = shown_.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
            std::uint8_t* to = rows.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                to[3 * x] = from[3 * x + 2];
                to[3 * x + 1] = from[3 * x + 1];
                to[3 * x + 2] = from[3 * x];
            }
        }
        // A negative height makes the rows run top-down, in the decoder's order. The picture is
        // drawn centered in the client area.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        ::SetDIBitsToDevice(context, (area.right - width) / 2, (area.bottom - height) / 2, static_cast<DWORD>(width),
                            static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), rows.data(), &info,
                            DIB_RGB_COLORS);
    }

    HWND window_;
    // The last decoded preview, kept for repaints.
    PreviewPicture shown_;
    // The reason text shown when decoding failed.
    std::string notice_;
};

}  // namespace

std::shared_ptr<PictureBox> MakePictureBox(HWND window) { return std::make_shared<Win32PictureBox>(window); }

LRESULT CALLBACK PictureBoxProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return Win32PictureBox::Procedure(window, message, w, l);
}

}  // namespace velkor::win32_window
