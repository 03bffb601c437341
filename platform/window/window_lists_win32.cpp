// The drive box and the tree of the Win32 window runtime.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/text/windows_text.h"
#include "platform/window/window_runtime.h"
#include "platform/window/window_runtime_win32.h"

namespace velkor::win32_window {
namespace {

// The system's own icons by number: the names windows.h gives them are narrow strings unless
// the whole build is wide. 32512 is IDI_APPLICATION, 32515 IDI_WARNING.
// The state images of a tree with check boxes: 1 unticked, 2 ticked.
constexpr UINT kUnticked = 1;
constexpr UINT kTicked = 2;
constexpr int kWarningImage = static_cast<int>(EntryMark::kDamaged);
constexpr int kJoinedImage = static_cast<int>(EntryMark::kJoined);

class Win32DriveBox final : public DriveBox {
public:
    explicit Win32DriveBox(HWND window) : window_(window) { ListFirstImage(); }
    void WhenChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void Changed() {
        if (changed_) changed_();
    }

    std::string SelectedLetter() const override {
        const LRESULT index = ::SendMessageW(window_, CB_GETCURSEL, 0, 0);
        return index < 0 || static_cast<std::size_t>(index) >= letters_.size() ? std::string()
                                                                                : letters_[static_cast<std::size_t>(index)];
    }
    // A selection made by the program is told as one made by the user is.
    bool SelectLetter(const std::string& letter) override {
        if (!SelectQuietly(letter)) return false;
        if (letter != told_) {
            told_ = letter;
            Changed();
        }
        return true;
    }
    void SetEnabled(bool enabled) override { ::EnableWindow(window_, enabled ? TRUE : FALSE); }
    bool Enabled() const override { return ::IsWindowEnabled(window_) != FALSE; }
    // The letter the last change was told for, so that selecting it again tells nothing.
    void NoteTold() { told_ = SelectedLetter(); }

protected:
    void ShowVolumes(const std::vector<VolumeInfo>& volumes, const std::string& keep) override {
        ::SendMessageW(window_, CB_RESETCONTENT, 0, 0);
        letters_.clear();
        int widest = 0;
        HDC context = ::GetDC(window_);
        const HGDIOBJ previous = ::SelectObject(context, reinterpret_cast<HGDIOBJ>(::SendMessageW(window_, WM_GETFONT, 0, 0)));
        for (const VolumeInfo& volume : volumes) {
            const std::wstring line = Widen(LineOf(volume));
            ::SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
            letters_.push_back(volume.letter);
            SIZE extent{};
            ::GetTextExtentPoint32W(context, line.c_str(), static_cast<int>(line.size()), &extent);
            widest = std::max(widest, static_cast<int>(extent.cx));
        }
        ::SelectObject(context, previous);
        ::ReleaseDC(window_, context);
        // The open list shows every line whole, however narrow the box.
        ::SendMessageW(window_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + 24), 0);
        if (!keep.empty()) SelectQuietly(keep);
        if (::SendMessageW(window_, CB_GETCURSEL, 0, 0) < 0 && !letters_.empty()) ::SendMessageW(window_, CB_SETCURSEL, 0, 0);
        told_ = SelectedLetter();
    }

private:
    bool SelectQuietly(const std::string& letter) {
        const auto found = std::find(letters_.begin(), letters_.end(), letter);
        if (found == letters_.end()) return false;
        ::SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(found - letters_.begin()), 0);
        return true;
    }

    HWND window_;
    std::vector<std::string> letters_;
    std::string told_;
    std::function<void()> changed_;
};

class Win32TreeBox final : public TreeBox {
public:
    explicit Win32TreeBox(HWND window) : window_(window) {
        // Check boxes are asked for once the tree exists, as the common controls want.
        ::SetWindowLongPtrW(window_, GWL_STYLE, ::GetWindowLongPtrW(window_, GWL_STYLE) | TVS_CHECKBOXES);
        images_ = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
        ::ImageList_AddIcon(images_, ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));
        ::ImageList_AddIcon(images_, ::LoadIconW(nullptr, MAKEINTRESOURCEW(32515)));
        ::ImageList_AddIcon(images_, ::LoadIconW(nullptr, MAKEINTRESOURCEW(32516)));  // IDI_INFORMATION
    }
    ~Win32TreeBox() { ::ImageList_Destroy(images_); }
    Win32TreeBox(const Win32TreeBox&) = delete;
    Win32TreeBox& operator=(const Win32TreeBox&) = delete;

    void Clear() override {
        ::SendMessageW(window_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        entries_.clear();
        ForgetMarks();
    }
    // Nothing waits to be shown here: each entry goes into the control as it is appended.
    void ShowAppended() override {}
    void Append(const std::string& text) override {
        std::wstring wide = Widen(text);
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_PARAM;
        insert.item.pszText = wide.data();
        insert.item.state = INDEXTOSTATEIMAGEMASK(kUnticked);
        insert.item.stateMask = TVIS_STATEIMAGEMASK;
        insert.item.lParam = static_cast<LPARAM>(entries_.size());
        auto* item = reinterpret_cast<HTREEITEM>(::SendMessageW(window_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        entries_.push_back({item, text, {}, false, {}});
    }
    void SetAllTicks(bool ticked) override {
        // One repaint for the whole list rather than one per entry.
        ::SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < Count(); ++i) SetTick(i, ticked);
        ::SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(window_, nullptr, TRUE);
    }
    int Count() const override { return static_cast<int>(entries_.size()); }
    std::string Text(int index) const override { return Has(index) ? Entry(index).text : std::string(); }
    int Tick(int index) const override {
        if (!Has(index)) return 0;
        const auto state = static_cast<UINT>(::SendMessageW(window_, TVM_GETITEMSTATE,
                                                            reinterpret_cast<WPARAM>(Entry(index).item), TVIS_STATEIMAGEMASK));
        return (state >> 12) == kTicked ? 1 : 0;
    }
    void SetTick(int index, bool ticked) override {
        if (!Has(index)) return;
        TVITEMW item{};
        item.mask = TVIF_STATE;
        item.hItem = Entry(index).item;
        item.state = INDEXTOSTATEIMAGEMASK(ticked ? kTicked : kUnticked);
        item.stateMask = TVIS_STATEIMAGEMASK;
        ::SendMessageW(window_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The control ticks an entry on a click or a key without a notice for every way a tick
    // can change, so the ticks are counted where they are.
    int TickedCount() const override {
        int ticked = 0;
        for (int i = 0; i < Count(); ++i) ticked += Tick(i);
        return ticked;
    }
    void MarkDamaged(int index, const Message& why) override {
        if (!Has(index)) return;
        Mark(index, kWarningImage, why.Utf8(), false);
    }
    bool IsDamaged(int index) const override { return Has(index) && !Entry(index).joined && !Entry(index).why.empty(); }
    std::string WhyDamaged(int index) const override { return IsDamaged(index) ? Entry(index).why : std::string(); }
    void MarkJoined(int index, const Message& how) override {
        if (!Has(index)) return;
        Mark(index, kJoinedImage, how.Utf8(), true);
    }
    bool IsJoined(int index) const override { return Has(index) && Entry(index).joined; }
    int CurrentIndex() const override {
        auto* current = reinterpret_cast<HTREEITEM>(::SendMessageW(window_, TVM_GETNEXTITEM, TVGN_CARET, 0));
        return current == nullptr ? -1 : IndexOf(current);
    }
    void SetCurrentIndex(int index) override {
        ::SendMessageW(window_, TVM_SELECTITEM, TVGN_CARET,
                       reinterpret_cast<LPARAM>(Has(index) ? Entry(index).item : nullptr));
    }

    void Describe(int index, const Message& tooltip) override {
        if (Has(index)) entries_[static_cast<std::size_t>(index)].described = tooltip.Utf8();
    }
    std::string Tooltip(int index) const override {
        if (!Has(index)) return {};
        return Entry(index).described.empty() ? Entry(index).why : Entry(index).described;
    }

    // The tooltip of the entry with this handle: its own, or why it may be damaged, or how it was joined.
    std::string TipOf(HTREEITEM item) const { return Tooltip(IndexOf(item)); }

private:
    struct Item {
        HTREEITEM item;
        std::string text;
        std::string why;  // the tooltip: why it may be damaged, or how it was joined
        bool joined = false;
        std::string described;  // a tooltip of its own, in place of why
    };
    void Mark(int index, int image, std::string tip, bool joined) {
        if (::SendMessageW(window_, TVM_GETIMAGELIST, TVSIL_NORMAL, 0) == 0) {
            ::SendMessageW(window_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
        }
        Item& entry = entries_[static_cast<std::size_t>(index)];
        NoteMark(MarkOf(entry), joined ? EntryMark::kJoined : EntryMark::kDamaged);
        entry.why = std::move(tip);
        entry.joined = joined;
        TVITEMW item{};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = entry.item;
        item.iImage = item.iSelectedImage = image;
        ::SendMessageW(window_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    static EntryMark MarkOf(const Item& entry) {
        if (entry.joined) return EntryMark::kJoined;
        return entry.why.empty() ? EntryMark::kNone : EntryMark::kDamaged;
    }
    bool Has(int index) const { return index >= 0 && index < Count(); }
    const Item& Entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    int IndexOf(HTREEITEM handle) const {
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = handle;
        if (::SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) return -1;
        return static_cast<int>(item.lParam);
    }

    HWND window_;
    HIMAGELIST images_;
    std::vector<Item> entries_;
};

}  // namespace

MadeDriveBox MakeDriveBox(HWND window, std::function<void()> changed) {
    auto box = std::make_shared<Win32DriveBox>(window);
    box->WhenChanged(std::move(changed));
    Win32DriveBox* made = box.get();
    return {std::move(box), [made] {
                made->NoteTold();
                made->Changed();
            }};
}

std::shared_ptr<TreeBox> MakeTreeBox(HWND window) { return std::make_shared<Win32TreeBox>(window); }

std::string TipOfEntry(const TreeBox& tree, HTREEITEM item) { return static_cast<const Win32TreeBox&>(tree).TipOf(item); }

}  // namespace velkor::win32_window
