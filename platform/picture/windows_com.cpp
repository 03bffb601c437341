/*
 * Opens WIC's JPEG decoder over a memory stream of the bytes and takes its first frame, storing
 * every interface in the caller's JpegFrame, whose pointers release them.
 */
#include "platform/picture/windows_com.h"

#include <shlwapi.h>

namespace velkor {

bool OpenJpegFrame(ByteView bytes, JpegFrame& opened) {
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(opened.factory.Out())))) {
        return false;
    }
    *opened.stream.Out() = ::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    // Stops at the first failed step and returns false; the later pointers then stay empty.
    return opened.stream &&
           SUCCEEDED(opened.factory->CreateDecoderFromStream(opened.stream.get(), &GUID_ContainerFormatJpeg,
                                                             WICDecodeMetadataCacheOnDemand, opened.decoder.Out())) &&
           SUCCEEDED(opened.decoder->GetFrame(0, opened.frame.Out()));
}

}  // namespace velkor
