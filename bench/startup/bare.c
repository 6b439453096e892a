/* The floor of the start-up figures: a bare WebKitGTK program that opens one
 * page the way the real one does (its own URI scheme, files served from
 * memory read off the page folder, the same window size) and is started by
 * WebKitWebDriver the way the real one is, so that both starts carry the
 * same automation costs. Every network request goes to a closed port.
 * Usage: bare <page folder> <page> [<localStorage JSON to seed>]; arguments
 * that begin with "--" (the driver's own) are skipped. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static const char *root;
static WebKitWebView *the_view;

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

static WebKitWebView *automation_view(WebKitAutomationSession *session, gpointer unused) { return the_view; }

/* The driver asks for the browser by the real program's name. */
static void automation_started(WebKitWebContext *ctx, WebKitAutomationSession *session, gpointer unused) {
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pellor-pro");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *pos[3] = {NULL, NULL, "{}"};
  int n = 0;
  for (int i = 1; i < argc && n < 3; i++)
    if (strncmp(argv[i], "--", 2) != 0) pos[n++] = argv[i];
  if (n < 2) return 2;
  root = pos[0];
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new_ephemeral();
  WebKitNetworkProxySettings *proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", NULL);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  WebKitWebContext *ctx = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(ctx, "pellor", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "pellor");
  webkit_web_context_set_automation_allowed(ctx, TRUE);
  g_signal_connect(ctx, "automation-started", G_CALLBACK(automation_started), NULL);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  gchar *src = g_strdup_printf("(function(){var seed=%s;for(var k in seed)localStorage.setItem(k,seed[k]);})();", pos[2]);
  webkit_user_content_manager_add_script(ucm, webkit_user_script_new(src, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  the_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                          "is-controlled-by-automation", TRUE, NULL));
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(the_view));
  gtk_widget_show_all(win);
  gchar *uri = g_strconcat("pellor://localhost/", pos[1], NULL);
  webkit_web_view_load_uri(the_view, uri);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(the_view, "close", G_CALLBACK(gtk_main_quit), NULL);
  gtk_main();
  return 0;
}
