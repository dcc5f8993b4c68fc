#pragma once
// The translator's walk over windows: a window's title and every object it
// holds (actions, menus, buttons, labels, group boxes with their radio
// buttons, tab pages, list, combo and tree items) take the text of their Tag
// (hotkey editors: "HotkeyTag") from the translator's current language.
// Objects the translator excludes, and their menus' actions, keep their
// texts. Main thread only.
class QObject;
class Translator;

void TranslateWidgets(const Translator& Lang, QObject* Target);
