#include "skyplan/svgpng.hpp"

#include <cctype>
#include <stdexcept>
#include <string>

#ifdef SKYPLAN_HAVE_RSVG
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <memory>
#endif

#if defined(SKYPLAN_HAVE_RSVG) && defined(__SANITIZE_ADDRESS__)
// Fontconfig, which librsvg's text needs, keeps its font lists for the process's life and
// drops the last pointers to them at exit: the leak checker would fail every PNG run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace elvkit::skyplan {

#ifdef SKYPLAN_HAVE_RSVG

bool png_built() {
  return true;
}

namespace {

// librsvg and cairo, opened only when a PNG is asked for: linked in, they and their forty
// dependencies would load with every run (and fail one under a tight memory limit).
struct Api {
  std::string error;  // why the libraries could not be opened; empty when they were
  decltype(&rsvg_handle_new_from_data) new_from_data = nullptr;
  decltype(&rsvg_handle_render_document) render_document = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&cairo_image_surface_create) surface_create = nullptr;
  decltype(&cairo_surface_status) surface_status = nullptr;
  decltype(&cairo_surface_flush) surface_flush = nullptr;
  decltype(&cairo_surface_write_to_png_stream) write_png = nullptr;
  decltype(&cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_set_source_rgb) set_source_rgb = nullptr;
  decltype(&cairo_paint) paint = nullptr;
  decltype(&cairo_status_to_string) status_to_string = nullptr;
};

template <typename F>
void bind(void* lib, const char* name, F& f, std::string& error) {
  if (!error.empty()) return;
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (!f) error = std::string(name) + " not found";
}

Api open_api() {
  Api a;
  // The libraries stay open for the rest of the run: their symbols are bound below.
  void* rsvg = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
  void* cairo = rsvg ? dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!rsvg || !cairo) {
    const char* why = dlerror();
    a.error = why ? why : "cannot open librsvg-2.so.2 and libcairo.so.2";
    return a;
  }
  bind(rsvg, "rsvg_handle_new_from_data", a.new_from_data, a.error);
  bind(rsvg, "rsvg_handle_render_document", a.render_document, a.error);
  bind(rsvg, "g_object_unref", a.object_unref, a.error);
  bind(rsvg, "g_error_free", a.error_free, a.error);
  bind(cairo, "cairo_image_surface_create", a.surface_create, a.error);
  bind(cairo, "cairo_surface_status", a.surface_status, a.error);
  bind(cairo, "cairo_surface_flush", a.surface_flush, a.error);
  bind(cairo, "cairo_surface_write_to_png_stream", a.write_png, a.error);
  bind(cairo, "cairo_surface_destroy", a.surface_destroy, a.error);
  bind(cairo, "cairo_create", a.create, a.error);
  bind(cairo, "cairo_destroy", a.destroy, a.error);
  bind(cairo, "cairo_set_source_rgb", a.set_source_rgb, a.error);
  bind(cairo, "cairo_paint", a.paint, a.error);
  bind(cairo, "cairo_status_to_string", a.status_to_string, a.error);
  return a;
}

// Opened once, on first use, and never changed after.
const Api& api() {
  static const Api a = open_api();
  return a;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string png_unavailable() {
  return api().error;
}

std::string svg_to_png(std::string_view svg, int width_px, int height_px) {
  const Api& a = api();
  if (!a.error.empty()) throw std::runtime_error("PNG: " + a.error);
  if (width_px <= 0 || height_px <= 0) throw std::runtime_error("PNG: empty picture");
  const auto fail = [&a](const std::string& what, GError* error) {
    const std::string why = error ? error->message : "unknown error";
    if (error) a.error_free(error);
    return std::runtime_error(what + ": " + why);
  };
  const auto surface_free = [&a](cairo_surface_t* s) { a.surface_destroy(s); };
  const auto context_free = [&a](cairo_t* c) { a.destroy(c); };
  const auto handle_free = [&a](RsvgHandle* h) { a.object_unref(h); };
  GError* error = nullptr;
  // The document is our own: no base file, so nothing outside it (but data: URLs) is read.
  const std::unique_ptr<RsvgHandle, decltype(handle_free)> handle(
      a.new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error),
      handle_free);
  if (!handle) throw fail("PNG: the SVG does not parse", error);
  // RGB without alpha: the picture is opaque, and the PNG a third smaller.
  const std::unique_ptr<cairo_surface_t, decltype(surface_free)> surface(
      a.surface_create(CAIRO_FORMAT_RGB24, width_px, height_px), surface_free);
  if (a.surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG: ") +
                             a.status_to_string(a.surface_status(surface.get())));
  const std::unique_ptr<cairo_t, decltype(context_free)> cr(a.create(surface.get()), context_free);
  a.set_source_rgb(cr.get(), 1, 1, 1);
  a.paint(cr.get());
  const RsvgRectangle viewport{0, 0, static_cast<double>(width_px), static_cast<double>(height_px)};
  if (!a.render_document(handle.get(), cr.get(), &viewport, &error))
    throw fail("PNG: the SVG does not render", error);
  a.surface_flush(surface.get());
  std::string png;
  const cairo_status_t st = a.write_png(surface.get(), append, &png);
  if (st != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG: ") + a.status_to_string(st));
  return png;
}

#else

bool png_built() {
  return false;
}

std::string png_unavailable() {
  return "PNG support was not built";
}

std::string svg_to_png(std::string_view, int, int) {
  throw std::runtime_error("PNG support was not built");
}

#endif

namespace {

// The number of attribute name="..." in the svg element that opens svg, 0 when absent.
int root_attribute(std::string_view svg, std::string_view name) {
  const std::size_t root = svg.find("<svg");
  if (root == std::string_view::npos) return 0;
  const std::size_t end = svg.find('>', root);
  const std::string_view tag = svg.substr(root, end == std::string_view::npos ? end : end - root);
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return 0;
  int v = 0;
  for (std::size_t i = at + key.size(); i < tag.size() && tag[i] >= '0' && tag[i] <= '9'; ++i)
    if ((v = v * 10 + (tag[i] - '0')) > 100000) return 0;
  return v;
}

}  // namespace

std::string svg_to_png_scaled(std::string_view svg, int scale) {
  const int w = root_attribute(svg, "width"), h = root_attribute(svg, "height");
  if (w <= 0 || h <= 0) throw std::runtime_error("PNG: the picture gives no size");
  return svg_to_png(svg, w * scale, h * scale);
}

bool png_named(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

}  // namespace elvkit::skyplan
