#include "engine/HeldKeys.h"

#include "engine/Keyboard.h"
#include "foundation/Logger.h"
#include "platform/SimulatedInput.h"
#include "platform/Platform.h"

void HeldKeys::Hold(quint8 vk, bool down, bool used)
{
    if (down && used) {
        m_used[vk] = true;
        return;
    }
    if (!down && m_used[vk]) {
        m_used[vk] = false;
        return;
    }
    if (!down && !m_pressed[vk])
        return; // pressed before the block: its press was not held
    // Beyond what anyone types during one insertion the rest is dropped (a
    // press sent stays down no longer than the sending).
    if (m_count == kMaxKeys)
        return;
    m_used[vk] = false;
    m_pressed[vk] = down;
    m_keys[size_t(m_count++)] = {vk, down};
}

int HeldKeys::SendAll(quint32 extraInfo)
{
    if (m_count == 0)
        return 0;
    int sent = 0;
    {
        platform::InputBatch batch(platform::simulatedInput());
        std::bitset<256> down;
        for (int i = 0; i < m_count; ++i) {
            const Key k = m_keys[size_t(i)];
            if (!k.down && !down[k.vk])
                continue;
            down[k.vk] = k.down;
            sent += Keyboard::SendKeyEvent(k.vk, 0, k.down, extraInfo) ? 1 : 0;
        }
        // A key the user still holds goes up here: the program's press of it
        // must not stay down.
        for (int vk = 0; vk < 256; ++vk)
            if (down[size_t(vk)])
                sent += Keyboard::SendKeyEvent(quint16(vk), 0, false, extraInfo) ? 1 : 0;
    }
    if (auto* in = platform::simulatedInput())
        in->flush();
    AppLogger().Add(QStringLiteral("Keys typed during the insertion sent after it: %1 key events").arg(sent), true,
                    Logger::lcKeys);
    Clear();
    return sent;
}

void HeldKeys::Clear()
{
    m_count = 0;
    m_pressed.reset();
}
