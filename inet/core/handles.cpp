/*
 * Maps opaque integer ids to shared objects that form a tree of parent and child ids, with one
 * mutex over the table and the links. AddHandle links an object to its parent, the lookups return
 * a shared pointer that keeps the object alive after its handle has gone, and RemoveHandle takes
 * out a whole subtree. HandOutFind registers a filled listing through AddHandle.
 */
#include "inet/core/handles.h"

#include "inet/core/api.h"

#include <mutex>
#include <unordered_map>

namespace skwinet {

namespace {

std::mutex g_mutex;
std::unordered_map<uintptr_t, std::shared_ptr<Object>> g_table;
// Ids are never reused, so a stale handle can never reach a newer object.
uintptr_t g_nextId = 0x1000;

// Runs with g_mutex already held by RemoveHandle and must not lock it again. A child id that has
// left the table is skipped.
void collect(uintptr_t id, std::vector<std::shared_ptr<Object>>& out)
{
    auto it = g_table.find(id);
    if (it == g_table.end())
        return;
    // This copy keeps the object, and the children list walked below, alive once the table entry
    // is erased.
    std::shared_ptr<Object> object = it->second;
    g_table.erase(it);
    for (uintptr_t child : object->children)
        collect(child, out);
    object->closed = true;
    out.push_back(object);
}

} // namespace

HINTERNET AddHandle(std::shared_ptr<Object> object, uintptr_t parent)
{
    std::lock_guard lock(g_mutex);
    uintptr_t id = g_nextId;
    g_nextId += 8;
    object->id = id;
    object->parent = parent;
    if (parent) {
        auto it = g_table.find(parent);
        if (it != g_table.end())
            it->second->children.push_back(id);
    }
    g_table.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<Object> FindHandle(HINTERNET handle, Kind kind)
{
    std::lock_guard lock(g_mutex);
    auto it = g_table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_table.end() || it->second->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Object> PeekHandle(HINTERNET handle)
{
    std::lock_guard lock(g_mutex);
    auto it = g_table.find(reinterpret_cast<uintptr_t>(handle));
    return it == g_table.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Object>> RemoveHandle(HINTERNET handle)
{
    std::lock_guard lock(g_mutex);
    std::vector<std::shared_ptr<Object>> out;
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    auto it = g_table.find(id);
    if (it == g_table.end())
        return out;
    // Read first, because collect erases this entry and leaves the iterator invalid.
    uintptr_t parent = it->second->parent;
    collect(id, out);
    if (auto p = g_table.find(parent); p != g_table.end())
        std::erase(p->second->children, id);
    return out;
}

HINTERNET HandOutFind(const std::shared_ptr<FindObject>& find, uintptr_t connectionId,
                      WIN32_FIND_DATAA* findData)
{
    if (find->entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    if (findData)
        find->entries.fill(0, *findData);
    // Entry 0 counts as delivered even when findData is null.
    find->next = 1;
    HINTERNET h = AddHandle(find, connectionId);
    SetLastError(ERROR_SUCCESS);
    return h;
}

} // namespace skwinet
