#pragma once

namespace ondrel {

// The compiled image bundle (":/ui/images/..."). It lives in a static
// library, so the program registers it explicitly at start-up, before any
// form is built.
void register_ui_resources();
void unregister_ui_resources();

}  // namespace ondrel
