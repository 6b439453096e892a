/*
 * Runs the program's GTK window, the WebKit page in it and the tray icon, behind the Shell
 * interface. run_gtk_main_loop queues a first step that creates the window and then calls the
 * caller's function. A page's command goes from the bridge script by document event to the relay
 * script, then to on_message and invoke_handler, and its answer returns through deliver_reply on
 * the main loop. Page files come from the asset table through a custom scheme, and navigations are
 * decided in on_decide_policy. set_app must come before create_window, since the message and close
 * handlers use app_ unchecked.
 */
#include "main/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>

#include "main/command_table.h"
#include "main/link_policy.h"

namespace pellor {
namespace {

// Set by exit_main_loop and read once gtk_main has returned; it stays 0 when the loop is left
// without a code.
int g_exit_code = 0;

struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string payload;  // {"ok":...} or {"err":"..."} as JSON text
};

// Ends the life of one ReplyTarget: sends the payload as a script string, drops the two references
// on_message took and frees the struct. G_SOURCE_REMOVE keeps the source from firing again with
// the freed pointer.
gboolean deliver_reply(gpointer data) {
  auto* t = static_cast<ReplyTarget*>(data);
  JSCValue* v = jsc_value_new_string(t->js, t->payload.c_str());
  webkit_script_message_reply_return_value(t->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(t->reply);
  g_object_unref(t->js);
  delete t;
  return G_SOURCE_REMOVE;
}

// Settles the page's promise on the main loop, whichever thread answers.
// Takes over one reference each of `reply` and `js`, released there.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, std::string payload) {
  auto* t = new ReplyTarget{reply, js, std::move(payload)};
  // The null context is the default one, which gtk_main runs. On the thread that owns it,
  // deliver_reply runs before this call returns, so t must not be used afterwards; from another
  // thread it is queued.
  g_main_context_invoke(nullptr, deliver_reply, t);
}

// Switches one of WebKit's named features, when this WebKit has it.
void set_webkit_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, enabled ? TRUE : FALSE);
    }
  }
  // The features belong to the list, so it is released only after the loop is done with them.
  webkit_feature_list_unref(all);
#else
  (void)settings;
  (void)identifier;
  (void)enabled;
#endif
}

// The text goes in unquoted, so it must already be valid JSON: [1,2] becomes {"ok":[1,2]}.
std::string ok_payload(const std::string& json) { return "{\"ok\":" + json + "}"; }
// Here the text is plain, and dump quotes and escapes it: not found becomes {"err":"not found"}.
std::string err_payload(const std::string& text) { return nlohmann::json{{"err", text}}.dump(); }

// The command handler lives in a script world of its own, which only the
// relay below is injected into, and only into the top frame: no script of a
// page, and nothing in any frame (of whatever origin), can reach the handler;
// the page's shell object asks the relay through events on its document.
constexpr const char* kBridgeWorld = "pellor-bridge";
// The relay script spells this name out itself, so a change here must be made there too.
constexpr const char* kHandlerName = "pellor";

// Both script worlds share the document but not their globals, so calls and answers cross as JSON
// strings in event details. The id comes back unchanged, which lets the page side match an answer
// to its call. A reply from the handler arrives as raw, a rejected one as refused. The two event
// names must match those in bridge_script.
std::string relay_script() {
  return R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellor;
  if (!handler) return;
  document.addEventListener('pellor-shell-call', function (e) {
    var call;
    try { call = JSON.parse(e.detail); } catch (x) { return; }
    if (!call || typeof call.id !== 'number') return;
    function answer(a) { document.dispatchEvent(new CustomEvent('pellor-shell-answer', { detail: JSON.stringify(a) })); }
    handler.postMessage({ cmd: String(call.cmd), args: String(call.args) }).then(function (raw) {
      answer({ id: call.id, raw: raw });
    }, function (err) {
      answer({ id: call.id, refused: String((err && err.message) || err) });
    });
  });
})();)JS";
}

// Builds the script that gives pages invoke(cmd, args) and the settings. Each call takes the next
// id and waits in pending until an answer with that id arrives. A first call invoke('x', {a: 1})
// sends id 1 and args '{"a":1}'; a raw answer {"ok":5} resolves to 5, while {"err":"no"} throws
// "no". Undefined args are sent as '{}'.
std::string bridge_script(const AppContext& ctx) {
  // Dumped straight into the script source as an object literal; dump does the quoting, so quotes
  // in a value cannot end the string early.
  nlohmann::json settings = {{"apiBase", ctx.api_base}, {"version", ctx.package.version_text}};
  return R"JS((function () {
  'use strict';
  if (window.__PELLOR_SHELL__) return;
  var settings = )JS" +
         settings.dump() + R"JS(;
  // Held before any page script runs, so a page cannot reroute the calls.
  var doc = document;
  var listen = EventTarget.prototype.addEventListener;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Event = CustomEvent;
  var Pending = Map;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var has = Object.prototype.hasOwnProperty;
  var pending = new Pending();
  var last = 0;
  listen.call(doc, 'pellor-shell-answer', function (e) {
    var a;
    try { a = parse(e.detail); } catch (x) { return; }
    var p = a && pending.get(a.id);
    if (!p) return;
    pending.delete(a.id);
    if (has.call(a, 'refused')) p.reject(a.refused); else p.resolve(a.raw);
  });
  function invoke(cmd, args) {
    var text = stringify(args === undefined ? {} : args);
    var call = { id: ++last, cmd: String(cmd), args: text === undefined ? '{}' : text };
    return new Promise(function (resolve, reject) {
      pending.set(call.id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Event('pellor-shell-call', { detail: stringify(call) }));
    }).then(function (raw) {
      var m = parse(raw);
      if (has.call(m, 'err')) throw m.err;
      return m.ok;
    });
  }
  Object.defineProperty(window, '__PELLOR_SHELL__', {
    value: Object.freeze({ invoke: invoke, settings: Object.freeze(settings) }),
    enumerable: false, configurable: false, writable: false
  });
})();)JS";
}

// Hands an address to the system's default handler for its scheme (the
// browser, the mail program, the dialler); a failure is only logged.
void launch_outside(const std::string& uri, GtkWidget* near) {
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(near));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
      [](GObject*, GAsyncResult* result, gpointer text) {
        GError* err = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &err)) {
          std::cerr << "could not open " << static_cast<char*>(text) << ": " << (err ? err->message : "no handler")
                    << std::endl;
          g_clear_error(&err);
        }
        // This is the g_strdup copy made below: the launch can finish after launch_outside has
        // returned and uri is gone. It is freed on success and failure alike.
        g_free(text);
      },
      g_strdup(uri.c_str()));
  g_object_unref(launch);
}

// GTK and WebKit signals hold this object as a raw pointer, so it must outlive the window, the
// view and the tray icon. view_ and window_ are null before create_window and after on_destroy,
// and code that may run at such times checks them.
class GtkShellImpl final : public Shell {
 public:
  GtkShellImpl(AppContext& ctx, GtkShellOptions opts) : ctx_(ctx), opts_(opts) {}

  void set_app(App* app) { app_ = app; }

  // The order matters: the web context needs the data manager, the view needs the context and the
  // script manager, and the load comes last, so that the scheme handler, both scripts and the
  // policy handlers already serve the first page.
  Status create_window(const std::filesystem::path& data_dir) {
    std::string base = (data_dir / "webview").string();
    std::string cache = (data_dir / "webview-cache").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                        nullptr);
    if (!opts_.proxy.empty()) {
      std::vector<const char*> bypass;
      for (const auto& host : opts_.proxy_bypass) bypass.push_back(host.c_str());
      // WebKit takes a null-terminated array. The pointers lead into opts_.proxy_bypass, which
      // must not change until the settings are made.
      bypass.push_back(nullptr);
      WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(opts_.proxy.c_str(), bypass.data());
      webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so this one can go.
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(web_context_, ctx_.page_scheme.c_str(), &GtkShellImpl::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
    // WebKit treats a scheme marked secure like https; without it, pages of this scheme would
    // count as insecure content.
    webkit_security_manager_register_uri_scheme_as_secure(sec, ctx_.page_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, ctx_.page_scheme.c_str());

    if (opts_.allow_automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShellImpl::on_automation_started), this);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kBridgeWorld);
    // The handler name is the signal's detail, so on_message is connected for that handler alone.
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&GtkShellImpl::on_message), this);
    std::string allow = ctx_.page_scheme + "://" + ctx_.page_host + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string relay = relay_script();
    WebKitUserScript* script =
        webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    std::string src = bridge_script(ctx_);
    // No world is named here, so this script runs in the page's own world, where page scripts can
    // see the object it defines.
    script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);

    // These three properties can only be set while the view is being made, hence g_object_new with
    // all of them at once.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         ucm, "is-controlled-by-automation", opts_.allow_automation ? TRUE : FALSE,
                                         nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, opts_.allow_automation);
    // A page left for another is unloaded, not kept suspended: a suspended
    // page can hold an open transaction on the offline queue's store, and
    // every later page's queue then waits on it for good.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The window mostly sits hidden in the tray while its page sends the
    // queued sales and pulls the pharmacy's data on timers; WebKit would
    // stretch those timers for a page nobody sees.
    set_webkit_feature(settings, "HiddenPageDOMTimerThrottling", false);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkShellImpl::on_view_close), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellImpl::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkShellImpl::on_create), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, ctx_.window.title.c_str());
    gtk_window_set_default_size(window_, ctx_.window.width, ctx_.window.height);
    GdkGeometry hints{};
    hints.min_width = ctx_.window.min_width;
    hints.min_height = ctx_.window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // A null result, from pixel data that does not fit the stated size, leaves the window without
    // this icon and is not an error.
    if (GdkPixbuf* icon = icon_pixbuf(ctx_.default_window_icon)) {
      gtk_window_set_icon(window_, icon);
      g_object_unref(icon);
    }
    // The window now owns the view, so destroying the window ends both.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellImpl::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellImpl::on_destroy), this);

    std::string start = ctx_.page_scheme + "://" + ctx_.page_host + "/" + ctx_.window.start_page;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    return ok_status();
  }

  // False once on_destroy has cleared window_, so show, focus and hide return an error instead of
  // touching a destroyed widget.
  bool has_window(std::string_view label) override { return window_ && label == ctx_.window.label; }

  Status show_window(std::string_view label) override {
    if (!has_window(label)) return error("no window " + std::string(label));
    gtk_widget_show(GTK_WIDGET(window_));
    return ok_status();
  }

  Status focus_window(std::string_view label) override {
    if (!has_window(label)) return error("no window " + std::string(label));
    gtk_window_present(window_);
    return ok_status();
  }

  Status hide_window(std::string_view label) override {
    if (!has_window(label)) return error("no window " + std::string(label));
    // Hiding keeps the widget and its page alive, so timers go on and show_window brings back the
    // same page.
    gtk_widget_hide(GTK_WIDGET(window_));
    return ok_status();
  }

  Status validate_menu_item(const MenuItemSpec& item) override {
    // The id is all that on_menu_item reports about a choice, so an item without one could not be
    // told apart.
    if (item.id.empty()) return error("menu item without an id");
    return ok_status();
  }

  Status build_tray(TraySpec tray_spec) override {
    // Stored before anything else, because the signal handlers call the callbacks in tray_ long
    // after this function has returned.
    tray_ = std::move(tray_spec);
    menu_ = GTK_MENU(gtk_menu_new());
    // A new menu has only a floating reference; sinking it makes this object the owner, so the
    // menu lasts from one popup to the next.
    g_object_ref_sink(menu_);
    for (const auto& item : tray_.menu) {
      GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      // The item owns this copy of the id and frees it with g_free when it is destroyed;
      // on_menu_item reads it back under the same key.
      g_object_set_data_full(G_OBJECT(w), "pellor-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(&GtkShellImpl::on_menu_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
    }
    // Widgets start hidden, so the items would be missing at popup without this. For a GtkMenu it
    // shows the items and not the menu itself.
    gtk_widget_show_all(GTK_WIDGET(menu_));

    // A missing icon and one with the wrong amount of pixel data both end in the error below, with
    // the menu already built.
    GdkPixbuf* pix = tray_.icon ? icon_pixbuf(*tray_.icon) : nullptr;
    if (!pix) return error("tray icon image could not be made");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    status_icon_ = gtk_status_icon_new_from_pixbuf(pix);
    g_object_unref(pix);
    if (!status_icon_) return error("tray icon could not be created");
    gtk_status_icon_set_tooltip_text(status_icon_, tray_.tooltip.c_str());
    gtk_status_icon_set_title(status_icon_, tray_.tooltip.c_str());
    gtk_status_icon_set_visible(status_icon_, TRUE);
#pragma GCC diagnostic pop
    g_signal_connect(status_icon_, "activate", G_CALLBACK(&GtkShellImpl::on_tray_activate), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&GtkShellImpl::on_tray_popup), this);
    return ok_status();
  }

 private:
  static GdkPixbuf* icon_pixbuf(const Icon& icon) {
    // Four bytes a pixel with no padding between rows: 32 by 32 needs exactly 4096 bytes. Any
    // other size is turned down, since the pixbuf would read past the end or show shifted rows.
    // The cast comes first so that the product is worked out in size_t.
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
    // g_bytes_new copies the pixels, and the pixbuf keeps a reference to that copy, so it does not
    // depend on icon afterwards.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* p =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return p;
  }

  static void on_scheme_request(WebKitURISchemeRequest* req, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    const char* path = webkit_uri_scheme_request_get_path(req);
    auto asset = serve_asset(self->ctx_.assets, path ? path : "");
    if (!asset) {
      // When serve_asset has nothing to give, the request is still finished, with status 500 and
      // an empty body, so the page is not left waiting.
      GInputStream* empty = g_memory_input_stream_new();
      WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(empty, 0);
      webkit_uri_scheme_response_set_status(resp, 500, "Internal Server Error");
      webkit_uri_scheme_request_finish_with_response(req, resp);
      g_object_unref(resp);
      g_object_unref(empty);
      return;
    }
    // WebKit reads the stream after this function returns, so the body moves to the heap. The
    // GBytes deletes the string when its last reference goes, which may be the stream's; the
    // unrefs at the end drop only the references held here.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(resp, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(resp, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Only our own pages may call the commands.
  bool from_our_page() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    std::string prefix = ctx_.page_scheme + "://" + ctx_.page_host + "/";
    return uri && std::string_view(uri).starts_with(prefix);
  }

  AddressKind kind_of(const char* uri) const {
    return classify_address(uri ? uri : "", ctx_.page_scheme, ctx_.page_host);
  }

  // Acts on OpenOutside and OpenHere; any other action does nothing. on_decide_policy deals with
  // Load itself before it comes here.
  void carry_out(LinkAction action, const char* uri) {
    if (!uri || !view_) return;
    if (action == LinkAction::OpenOutside) {
      launch_outside(uri, GTK_WIDGET(view_));
    } else if (action == LinkAction::OpenHere) {
      // Loaded once the request that asked for it has been answered.
      struct Load {
        // Load keeps its own copy of the address, because the pointer passed in belongs to a
        // request that may be gone when the idle step runs.
        GtkShellImpl* self;
        std::string uri;
      };
      g_idle_add(
          [](gpointer p) -> gboolean {
            std::unique_ptr<Load> load(static_cast<Load*>(p));
            // The window may have been destroyed between queueing and this step, and view_ is then
            // null.
            if (load->self->view_) webkit_web_view_load_uri(load->self->view_, load->uri.c_str());
            return G_SOURCE_REMOVE;
          },
          new Load{this, uri});
    }
  }

  // Every load of the window and of its frames, and every request for a new window.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    // FALSE leaves responses to WebKit's default handling. The cast below fits only navigation and
    // new-window decisions, so this test must stay first.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    WebKitNavigationAction* nav =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    AddressKind kind = self->kind_of(uri);
    // A frame's own load is no click, even when the page made the frame on one.
    bool clicked = webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                   webkit_navigation_action_is_user_gesture(nav);
    // Only the navigation rule looks at clicked; a request for a new window is judged by the kind
    // of address alone.
    LinkAction action = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? new_window_action(kind)
                                                                              : navigation_action(kind, clicked);
    if (action == LinkAction::Load) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The load is refused first and the address then opened by other means. TRUE tells WebKit that
    // the decision has been made here.
    webkit_policy_decision_ignore(decision);
    self->carry_out(action, uri);
    return TRUE;
  }

  // window.open: the program never opens a second window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* nav, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    // The address may still be opened outside or in the present window, by the same rule as a
    // new-window decision.
    self->carry_out(new_window_action(self->kind_of(uri)), uri);
    return nullptr;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply,
                             gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    JSCContext* js = jsc_value_get_context(msg);
    // The test looks at the view's current address each time, so a message is refused once the
    // window shows some other page. The relay passes the error on as refused, which rejects the
    // page's promise.
    if (!self->from_our_page() || !jsc_value_is_object(msg)) {
      webkit_script_message_reply_return_error_message(reply, "refused: not a page of this application");
      return TRUE;
    }
    // A property that is missing or not a string reads as empty text, so a malformed message
    // yields an empty command name and not a crash.
    auto text_of = [&](const char* prop) {
      JSCValue* v = jsc_value_object_get_property(msg, prop);
      std::string out;
      if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
      }
      g_object_unref(v);
      return out;
    };
    CommandCall call{text_of("cmd"), text_of("args")};
    // Command arguments are decoded as JSON, for which empty text would be invalid; an empty
    // object stands for no arguments.
    if (call.args_json.empty()) call.args_json = "{}";

    // Held from here: an asynchronous command answers after this handler
    // has returned, and an unreferenced reply is settled when it returns.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    // Exactly one of the two may run, and only once, because each path ends by releasing the
    // references taken above. run_command keeps to this through answer_once.
    CommandReply r;
    r.resolve = [reply, js](std::string json) { answer(reply, js, ok_payload(json)); };
    r.reject = [reply, js](std::string text) { answer(reply, js, err_payload(text)); };
    // False means the reply was left untouched, so the answer has to be given here or the promise
    // would never settle.
    if (!invoke_handler(self->app_->handle, call, r))
      answer(reply, js, err_payload(command_not_found_text(call.name)));
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    // hide_on_close gets a pointer to this flag. Returning TRUE stops GTK from destroying the
    // window, FALSE lets it go on.
    bool cancel = false;
    hide_on_close(*self->app_, WindowEvent{WindowEventKind::CloseRequested, &cancel});
    return cancel ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    // Cleared together, as the view goes with its window; later calls and queued loads then find
    // null and do nothing.
    self->window_ = nullptr;
    self->view_ = nullptr;
    // Only an automation session closes the view for good; end with it.
    if (self->opts_.allow_automation) exit_main_loop(0);
  }

  static void on_view_close(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    // gtk_widget_destroy sends no delete-event, so hide_on_close is not asked and on_destroy ends
    // the loop. Outside automation, a page that closes itself has no effect.
    if (self->opts_.allow_automation && self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->ctx_.package.package_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(self->ctx_.package.version.major),
                                        static_cast<guint64>(self->ctx_.package.version.minor),
                                        static_cast<guint64>(self->ctx_.package.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session asks for a view through this signal, and on_automation_view hands it the one
    // already in the window, which was made as controlled by automation.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShellImpl::on_automation_view), self);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkShellImpl*>(self_ptr)->view_;
  }

  static void on_menu_item(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    // Null when the item carries no id; the event then has an empty one.
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pellor-id"));
    if (self->tray_.on_menu) self->tray_.on_menu(TrayMenuEvent{id ? id : ""});
  }

  void popup_menu(guint button, guint32 time) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The position function takes status_icon_ as its data and places the menu at the icon. The
    // calls come from that icon's own signals, so both it and menu_ exist by then.
    gtk_menu_popup(menu_, nullptr, nullptr, gtk_status_icon_position_menu, status_icon_, button, time);
#pragma GCC diagnostic pop
  }

  // GtkStatusIcon "activate" is a left click released.
  static void on_tray_activate(GtkStatusIcon*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    if (self->tray_.on_icon) self->tray_.on_icon({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
    // The icon callback has run by now, so the menu, if wanted on a left click, opens after
    // whatever the callback did.
    if (self->tray_.menu_on_left_click) self->popup_menu(1, gtk_get_current_event_time());
  }

  static void on_tray_popup(GtkStatusIcon*, guint button, guint time, gpointer self_ptr) {
    auto* self = static_cast<GtkShellImpl*>(self_ptr);
    if (self->tray_.on_icon) self->tray_.on_icon({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
    // Opens the menu regardless of menu_on_left_click, which governs the left button only.
    self->popup_menu(button, time);
  }

  // A reference, not a copy: the context must outlive the shell.
  AppContext& ctx_;
  GtkShellOptions opts_;
  App* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  GtkMenu* menu_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
  TraySpec tray_;
};

}  // namespace

// Only stores its arguments; no GTK object is made until create_window or build_tray is called.
std::unique_ptr<Shell> make_gtk_shell(AppContext& context, GtkShellOptions options) {
  return std::make_unique<GtkShellImpl>(context, options);
}

// Needs a running gtk_main, since gtk_main_quit has nothing to end otherwise. The code is stored
// first, ready for run_gtk_main_loop to return.
void exit_main_loop(int code) {
  g_exit_code = code;
  gtk_main_quit();
}

int run_gtk_main_loop(Shell& shell, App& app, std::function<Status()> after_window) {
  // An unchecked cast: shell must be one that make_gtk_shell returned.
  auto& impl = static_cast<GtkShellImpl&>(shell);
  impl.set_app(&app);
  struct Start {
    GtkShellImpl* impl;
    App* app;
    std::function<Status()> after;
  };
  auto* start = new Start{&impl, &app, std::move(after_window)};
  // Queued, not called directly, so that gtk_main is already running when a failed start calls
  // exit_main_loop.
  g_idle_add(
      [](gpointer p) -> gboolean {
        std::unique_ptr<Start> s(static_cast<Start*>(p));
        auto dir = s->app->handle.platform.app_data_dir();
        // Without a data directory the program still starts, keeping its web data under the
        // system's temporary folder.
        std::filesystem::path data = dir ? *dir : std::filesystem::temp_directory_path() / "pellor-pro";
        auto st = s->impl->create_window(data);
        // Runs only after the window exists, so set-up work can find it. A failure of either step
        // is printed and ends the program with 101.
        if (st) st = s->after();
        if (!st) {
          std::cerr << "error while running Pellor PRO: " << st.error() << std::endl;
          exit_main_loop(101);
        }
        return G_SOURCE_REMOVE;
      },
      start);
  // Blocks until exit_main_loop is called; hiding the window does not end it.
  gtk_main();
  return g_exit_code;
}

}  // namespace pellor
