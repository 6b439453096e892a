/* The floor of the start-up figures: a bare WebKitGTK program that opens one
 * page the way the real one does (its own URI scheme, files served from
 * memory read off the page folder, the same window size) and prints the
 * wall-clock time of the page's load event, then stays until killed so
 * that its memory can be read. Every network request goes to a closed
 * port. Usage: bare <page folder> <page> [<localStorage JSON to seed>] */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *root;

static void serve(WebKitURISchemeRequest *req, gpointer unused) {
  gchar *file = g_build_filename(root, webkit_uri_scheme_request_get_path(req), NULL);
  gchar *body = NULL;
  gsize len = 0;
  if (!g_file_get_contents(file, &body, &len, NULL)) { body = g_strdup(""); len = 0; }
  gchar *type = g_content_type_guess(file, NULL, 0, NULL);
  gchar *mime = g_content_type_get_mime_type(type);
  if (g_str_has_suffix(file, ".js")) { g_free(mime); mime = g_strdup("text/javascript"); }
  GInputStream *in = g_memory_input_stream_new_from_data(body, (gssize)len, g_free);
  WebKitURISchemeResponse *resp = webkit_uri_scheme_response_new(in, (gint64)len);
  webkit_uri_scheme_response_set_content_type(resp, mime);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp); g_object_unref(in); g_free(mime); g_free(type); g_free(file);
}

static void loaded(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer unused) {
  gchar *s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  printf("load %s\n", s);
  fflush(stdout);
  g_free(s);
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new_ephemeral();
  WebKitNetworkProxySettings *proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", NULL);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  WebKitWebContext *ctx = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(ctx, "pellor", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "pellor");
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bare");
  g_signal_connect(ucm, "script-message-received::bare", G_CALLBACK(loaded), NULL);
  gchar *src = g_strdup_printf(
      "(function(){var seed=%s;for(var k in seed)localStorage.setItem(k,seed[k]);"
      "addEventListener('load',function(){setTimeout(function(){var n=performance.getEntriesByType('navigation')[0];"
      "webkit.messageHandlers.bare.postMessage(String(performance.timeOrigin+n.loadEventEnd)+' '+location.pathname);},0);});})();",
      argc > 3 ? argv[3] : "{}");
  webkit_user_content_manager_add_script(ucm, webkit_user_script_new(src, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  gchar *uri = g_strconcat("pellor://localhost/", argv[2], NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_main();
  return 0;
}
