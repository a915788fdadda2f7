#pragma once
// The panel command: opens the add-on's configuration view in a real window,
// prints every preview request the view sends on standard error (one line
// each), and when the window closes (its close button, Escape, or Ctrl-C)
// prints the settings its controls hold on standard output, as one line of
// KEY=VALUE pairs, a control per row of the settings table in its order and
// then the Preview box: "depth=20 ... preview=false".
//
// The add-on is found as every host finds it (FindAddOn) and reached only
// through AddOn (its exported MakeConfig and GetConfigMessage). Main thread: it runs
// the application's event loop there until the window closes.

#include <string>

struct PanelOptions {
    std::string addon;  // the add-on file; empty: the usual search
};

int RunPanel(const PanelOptions& options);
