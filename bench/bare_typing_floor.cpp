// The floor of a typed insertion: a bare program that sends what the
// program sends for a typed autotext (its backspaces, then the phrase's
// characters) through XTest, all in one batch with one flush. Characters the
// keyboard layout lacks get spare keycodes first, in one mapping change, as
// the program's input module does. engine_expansion_bench runs it beside the
// program against the same target window.
//
// Commands on stdin, one a line: "<backspaces> <text, UTF-8>". Answers
// "sent" once the batch has left for the X server; "ready" at start.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Key {
    KeyCode code;
    bool shift;
};

std::vector<char32_t> decodeUtf8(const std::string& s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(u);
        i += size_t(n);
    }
    return out;
}

KeySym keysymFor(char32_t u)
{
    if (u == '\r' || u == '\n')
        return XK_Return;
    if (u == '\t')
        return XK_Tab;
    return (u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff) ? KeySym(u) : KeySym(0x1000000 + u);
}

class Floor {
public:
    explicit Floor(Display* dpy) : dpy_(dpy)
    {
        int minKc, maxKc, per;
        XDisplayKeycodes(dpy_, &minKc, &maxKc);
        KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(minKc), maxKc - minKc + 1, &per);
        for (int kc = maxKc; kc >= minKc && map; --kc) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(kc - minKc) * per + i] == NoSymbol;
            if (empty)
                spares_.push_back(KeyCode(kc));
        }
        if (map)
            XFree(map);
        shift_ = XKeysymToKeycode(dpy_, XK_Shift_L);
        back_ = XKeysymToKeycode(dpy_, XK_BackSpace);
    }

    void send(int backspaces, const std::vector<char32_t>& text)
    {
        // The keys first: characters off the layout onto spare keycodes, in
        // one change of the mapping.
        std::vector<Key> keys;
        std::vector<std::pair<KeyCode, KeySym>> remap;
        for (char32_t u : text) {
            const KeySym ks = keysymFor(u);
            const KeyCode kc = XKeysymToKeycode(dpy_, ks);
            if (kc && XkbKeycodeToKeysym(dpy_, kc, 0, 0) == ks) {
                keys.push_back({kc, false});
                continue;
            }
            if (kc && XkbKeycodeToKeysym(dpy_, kc, 0, 1) == ks) {
                keys.push_back({kc, true});
                continue;
            }
            KeyCode spare = 0;
            for (const auto& r : remap)
                if (r.second == ks)
                    spare = r.first;
            if (!spare && nextSpare_ < spares_.size()) {
                spare = spares_[nextSpare_++ % spares_.size()];
                remap.emplace_back(spare, ks);
            }
            if (spare)
                keys.push_back({spare, false});
        }
        if (!remap.empty()) {
            for (const auto& r : remap) {
                KeySym syms[2] = {r.second, r.second};
                XChangeKeyboardMapping(dpy_, r.first, 2, syms, 1);
            }
            XSync(dpy_, False);
        }
        if (nextSpare_ >= spares_.size())
            nextSpare_ = 0;
        for (int i = 0; i < backspaces; ++i) {
            XTestFakeKeyEvent(dpy_, back_, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, back_, False, CurrentTime);
        }
        for (const Key& k : keys) {
            if (k.shift)
                XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, k.code, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, k.code, False, CurrentTime);
            if (k.shift)
                XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime);
        }
        XFlush(dpy_);
    }

private:
    Display* dpy_;
    std::vector<KeyCode> spares_;
    size_t nextSpare_ = 0;
    KeyCode shift_ = 0, back_ = 0;
};

} // namespace

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    int ev, err, major, minor;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTest\n");
        return 1;
    }
    Floor floor(dpy);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[65536];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n'))
            s.pop_back();
        const size_t blank = s.find(' ');
        if (blank == std::string::npos)
            continue;
        floor.send(std::atoi(s.substr(0, blank).c_str()), decodeUtf8(s.substr(blank + 1)));
        std::printf("sent\n");
        std::fflush(stdout);
    }
    XCloseDisplay(dpy);
    return 0;
}
