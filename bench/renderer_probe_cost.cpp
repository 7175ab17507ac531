// What the client's renderer choice costs at start, against what asking GL
// for its renderer would cost: the first call of choose_renderer_at_start()
// in a fresh process (as the client pays it), then a surfaceless EGL display,
// a GLES context and the GL_RENDERER string (the only way to tell llvmpipe
// from a GPU for certain). Prints both in milliseconds; run it a few times
// (bench/README.md).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>

#include "webview/renderer_setup.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  auto start = std::chrono::steady_clock::now();
  mv::webview::choose_renderer_at_start();
  double choice_ms = ms_since(start);

  start = std::chrono::steady_clock::now();
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display =
      get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
  const char* renderer = nullptr;
  if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
      renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  }
  double gl_ms = ms_since(start);
  std::printf("renderer choice: %.3f ms (%zu variables set)   GL renderer query: %.1f ms (%s)\n", choice_ms,
              mv::webview::chosen_renderer().environment.size(), gl_ms, renderer ? renderer : "no GL context");
  return 0;
}
