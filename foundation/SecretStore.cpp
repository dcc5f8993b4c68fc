/*
 * Holds the process-wide secret store pointer, published with release ordering and read with
 * acquire ordering.
 */
#include "SecretStore.h"

#include <atomic>

namespace {
std::atomic<ISecretStore*> g_store{nullptr};
}

ISecretStore* SecretStore() { return g_store.load(std::memory_order_acquire); }

void SetSecretStore(ISecretStore* store) { g_store.store(store, std::memory_order_release); }
