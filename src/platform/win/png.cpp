#include "platform/png.h"

#include <windows.h>
#include <wincodec.h>

#include <fmt/format.h>

#include <limits>

namespace tallowmere::platform {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM for this thread while decoding; a thread that already has it (in either
// model) keeps it as it was.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

std::unexpected<std::string> failure(const char* step, HRESULT code) {
  return std::unexpected(fmt::format("PNG {}: WIC error 0x{:08X}", step, static_cast<unsigned long>(code)));
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return std::unexpected(std::string("PNG input: too large"));
  ComScope com;
  if (!com.usable()) return std::unexpected(std::string("PNG decoder: COM is not available"));

  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return failure("decoder", hr);
  ComPtr<IWICStream> stream;
  if (hr = factory->CreateStream(stream.out()); FAILED(hr)) return failure("input", hr);
  // WIC only reads the buffer, whatever its signature says.
  if (hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())); FAILED(hr))
    return failure("input", hr);
  // The PNG decoder alone: bytes of any other format are refused, not decoded.
  ComPtr<IWICBitmapDecoder> decoder;
  if (hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out()); FAILED(hr))
    return failure("decoder", hr);
  if (hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(hr)) return failure("header", hr);
  ComPtr<IWICBitmapFrameDecode> frame;
  if (hr = decoder->GetFrame(0, frame.out()); FAILED(hr)) return failure("header", hr);

  UINT width = 0;
  UINT height = 0;
  if (hr = frame->GetSize(&width, &height); FAILED(hr)) return failure("header", hr);
  if (width == 0 || height == 0 || width > max_side || height > max_side)
    return std::unexpected(fmt::format("PNG limits: {} x {} is outside 1 to {} pixels a side", width, height, max_side));

  ComPtr<IWICFormatConverter> converter;
  if (hr = factory->CreateFormatConverter(converter.out()); FAILED(hr)) return failure("size", hr);
  // 32bppRGBA is straight (not premultiplied) alpha, as the interface promises.
  hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                             WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return failure("size", hr);

  RgbaImage image;
  image.width = width;
  image.height = height;
  const UINT stride = width * 4;  // at most 4 × max_side, far below UINT's range
  image.pixels.resize(static_cast<std::size_t>(stride) * height);
  hr = converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.pixels.size()), image.pixels.data());
  if (FAILED(hr)) return failure("data", hr);
  return image;
}

}  // namespace tallowmere::platform
