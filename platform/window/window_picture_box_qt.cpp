// The picture box of the Qt window runtime: the preview, scaled by Qt to its shown size.
#include <QImage>
#include <QPixmap>

#include "platform/picture/preview_decode.h"
#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

// The decoder hands pixels at one of libjpeg's scales; Qt finishes the way to the shown size.
QImage ShownImage(const PreviewPicture& picture) {
    const QImage decoded(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                         QImage::Format_RGB888);
    const QSize shown(picture.shownWidth, picture.shownHeight);
    // scaled() hands back a view of picture's pixels when the size is already right.
    if (decoded.size() == shown) return decoded.copy();
    return decoded.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QtPictureBox::QtPictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    // A narrow box must still show the whole reason a picture cannot be previewed.
    setWordWrap(true);
}

void QtPictureBox::SetPicture(ByteView bytes) {
    if (bytes.empty()) {
        clear();
        return;
    }
    const PreviewPicture picture = DecodePreview(bytes, width(), height());
    if (picture.outcome != PreviewOutcome::kDecoded) {
        setText(ToQString(Words::tr("无法预览：") + WhyNoPreview(picture.outcome)));
        return;
    }
    setPixmap(QPixmap::fromImage(ShownImage(picture)));
}

bool QtPictureBox::HasPicture() const { return !pixmap().isNull(); }

PictureSize QtPictureBox::ShownSize() const {
    const QSize shown = pixmap().size();
    return HasPicture() ? PictureSize{shown.width(), shown.height()} : PictureSize{};
}

}  // namespace velkor
