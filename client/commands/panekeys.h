#pragma once
// The keys of the four views: each view's table of keys and the menu entries they run,
// shown beside the entries in the popups. A key runs its entry only when the entry's
// menu, configured at that moment, enables it, so a key never does what the menu
// would refuse.
class Main;
class Menus;

void BindPaneKeys(Main& main, Menus& menus);
