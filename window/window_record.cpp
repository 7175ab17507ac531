/*
 * Releases what a window record holds, the web view first, while the record's other members are
 * still intact.
 */
#include "window/window_record.hpp"

#include "webview/webview.hpp"

namespace mv::window {

WindowRecord::WindowRecord() = default;

WindowRecord::~WindowRecord() {
  webview.reset();
  // Otherwise GObject would later write null into this freed record.
  if (header_bar) g_object_remove_weak_pointer(G_OBJECT(header_bar), reinterpret_cast<gpointer*>(&header_bar));
  if (im_context) {
    // The handlers carry `this` as their data, so they must go before the record does.
    g_signal_handlers_disconnect_by_data(im_context, this);
    gtk_im_context_set_client_window(im_context, nullptr);
    g_object_unref(im_context);
  }
  g_clear_object(&background_provider);
}

}  // namespace mv::window
