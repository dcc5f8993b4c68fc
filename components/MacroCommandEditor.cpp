/*
 * Holds the installed editor in one global pointer, null until SetMacroCommandEditor.
 */
#include "MacroCommandEditor.h"

namespace {
IMacroCommandEditor* g_editor = nullptr;
}

IMacroCommandEditor* MacroCommandEditor() { return g_editor; }

void SetMacroCommandEditor(IMacroCommandEditor* editor) { g_editor = editor; }
