// Scripted keys for driving the whole program on the headless backend: each
// key is handed over either when the menu blocks for one or at the next tick
// of the virtual clock (the editor's delays and the animation's refreshes).
#ifndef KORVEL_TESTS_KEYSCRIPT_H
#define KORVEL_TESTS_KEYSCRIPT_H

#include <initializer_list>
#include <vector>

namespace keyscript {

enum class When { Menu, Tick };

struct Key {
    When when;
    int code;
    bool ext = false;
};

inline Key Menu(int code) { return {When::Menu, code}; }
inline Key MenuExt(int scan) { return {When::Menu, scan, true}; }
inline Key Tick(int code) { return {When::Tick, code}; }
// A tick that passes with no key typed (the screen is still captured).
inline Key Pause() { return {When::Tick, 0}; }

inline std::vector<Key> Typed(const char* text) {
    std::vector<Key> keys;
    for (const char* p = text; *p; ++p) keys.push_back(Tick(static_cast<unsigned char>(*p)));
    return keys;
}

// A command key, the text typed into the field it opens, then Enter.
inline std::vector<Key> Edit(Key command, const char* typed) {
    std::vector<Key> keys{command};
    for (const Key& k : Typed(typed)) keys.push_back(k);
    keys.push_back(Tick(13));
    return keys;
}

inline std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
    std::vector<Key> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline const Key F1 = MenuExt(59), F2 = MenuExt(60);

}  // namespace keyscript

#endif
