// Internals of the object table shared by the builders and the mesh operations.
#pragma once

#include <cstdint>

#include "gfx/d3d/zu_4d.h"

namespace zu4D::detail {

// The first free entry, reset; 0 after the "too many objects" box under `function`.
int allocateObject(const char* function);

// Index arrays: fixed blocks of `count` entries (never null, also for 0).
uint16_t* allocateIndices(uint32_t count);
void freeIndices(uint16_t* indices);

// The record's vertex pointer of its own format (null for other codes or when unlocked).
void* vertexPointer(const MeshObject& o);
void setVertexPointer(MeshObject& o, void* memory);

}  // namespace zu4D::detail
