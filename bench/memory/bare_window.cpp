// The yardstick of the memory benchmark: a plain GTK window with one WebKitWebView showing an
// address, as any WebKitGTK application would, with nothing of the container in it.
//   bench_bare_window <address> [width height]
#include <webkit2/webkit2.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        g_printerr("usage: %s <address> [width height]\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (argc == 4) gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
