/*
 * Converts text typed in one keyboard layout into what the same keys give in another, using
 * xkbcommon. compile builds a keymap from a "name(variant)" spec. keysOf maps each character of
 * the source keymap to a key code and modifier mask. ConvertLayoutText replays each character's
 * key through a state of the target keymap. The unique_ptr deleters unref the context, keymaps and
 * state, so every early return frees them.
 */
#include "app/LayoutConvert.h"

#include <QHash>
#include <QRegularExpression>
#include <memory>

#include <xkbcommon/xkbcommon.h>

namespace {

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateFree {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

Keymap compile(xkb_context* ctx, const QString& spec)
{
    // "name(variant)"
    QString name = spec.trimmed();
    QString variant;
    const int open = name.indexOf(QLatin1Char('('));
    if (open > 0 && name.endsWith(QLatin1Char(')'))) {
        // For "de(nodeadkeys)" (14 characters) open is 2, so mid(3, 10) gives "nodeadkeys" and
        // left(2) gives "de". Because open must be above 0, "(x)" stays one name and fails the
        // check below.
        variant = name.mid(open + 1, name.size() - open - 2).trimmed();
        name = name.left(open).trimmed();
    }
    // Names as the XKB configuration spells them; anything else would be
    // read as part of the rules' include statements.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!word.match(name).hasMatch() || (!variant.isEmpty() && !word.match(variant).hasMatch()))
        return nullptr;
    const QByteArray layout = name.toLatin1();
    const QByteArray var = variant.toLatin1();
    // Value-initialised, so rules, model and options stay null; names only points into the byte
    // arrays, which must outlive the compile call.
    xkb_rule_names names{};
    names.layout = layout.constData();
    names.variant = var.constData();
    Keymap km(xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // A keymap with no layout counts as unknown too.
    if (!km || xkb_keymap_num_layouts(km.get()) < 1)
        return nullptr;
    return km;
}

struct KeyPress {
    xkb_keycode_t code;
    xkb_mod_mask_t mods;
};

// Every character of the keymap's first layout and the key that types it:
// plain keys win over shifted ones, lower key codes (the main block) over
// higher ones (the keypad).
QHash<char32_t, KeyPress> keysOf(xkb_keymap* km)
{
    QHash<char32_t, KeyPress> keys;
    const xkb_keycode_t lo = xkb_keymap_min_keycode(km), hi = xkb_keymap_max_keycode(km);
    // Levels form the outer loop, so every key's level 0 is seen before any level 1. With the
    // contains check, a character keeps its plain key over a shifted one, and within a level it
    // keeps the lowest key code.
    for (xkb_level_index_t level = 0; level < 4; ++level) {
        for (xkb_keycode_t kc = lo; kc <= hi; ++kc) {
            if (level >= xkb_keymap_num_levels_for_key(km, kc, 0))
                continue;
            const xkb_keysym_t* syms = nullptr;
            // Keys whose level gives no symbol, or several symbols, are skipped.
            if (xkb_keymap_key_get_syms_by_level(km, kc, 0, level, &syms) != 1)
                continue;
            const char32_t ch = xkb_keysym_to_utf32(syms[0]);
            // Control characters and DEL are left out, and so are keysyms with no UTF-32 value,
            // which come back as 0.
            if (ch < 0x20 || ch == 0x7f || keys.contains(ch))
                continue;
            xkb_mod_mask_t masks[4];
            if (xkb_keymap_key_get_mods_for_level(km, kc, 0, level, masks, 4) < 1)
                continue;
            keys.insert(ch, {kc, masks[0]});
        }
    }
    return keys;
}

} // namespace

QString ConvertLayoutText(const QString& text, const QString& keysLayout, const QString& targetLayout)
{
    std::unique_ptr<xkb_context, ContextFree> ctx(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!ctx)
        return QString();
    // An unknown layout is reported by the caller.
    xkb_context_set_log_level(ctx.get(), XKB_LOG_LEVEL_CRITICAL);
    const Keymap from = compile(ctx.get(), keysLayout);
    const Keymap to = compile(ctx.get(), targetLayout);
    if (!from || !to)
        return QString();
    const QHash<char32_t, KeyPress> keys = keysOf(from.get());
    std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(to.get()));
    if (!state)
        return QString();

    QString out;
    out.reserve(text.size());
    for (const char32_t ch : text.toUcs4()) {
        char32_t got = 0;
        const auto k = keys.constFind(ch);
        if (k != keys.constEnd()) {
            // Only the depressed mask is set, to this key's mask, so each lookup is independent of
            // the previous character's.
            xkb_state_update_mask(state.get(), k->mods, 0, 0, 0, 0, 0);
            got = xkb_state_key_get_utf32(state.get(), k->code);
        }
        // A character with no key in the source layout is still 0 here and is copied unchanged, as
        // is one whose key gives a control character in the target.
        if (got < 0x20 || got == 0x7f)
            got = ch;
        out += QString::fromUcs4(&got, 1);
    }
    return out;
}
