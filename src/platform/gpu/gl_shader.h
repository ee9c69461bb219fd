// The 3D device's shader programs: the fixed pipeline of the device as GLSL 3.30
// (transform, lighting without lights, texture stage 0, colour key, alpha test), and the
// layout of their uniforms and vertex attributes. Needs a current GL context.
//
// A program is built per pipeline shape (Variant): the states that choose a path are
// constants of the program, so the compiler drops every path not taken. A software
// rasteriser runs all sides of a branch for every pixel, so one program branching on
// uniforms cost several times the fragment work of the path taken.
#pragma once

#include <string>

namespace platform::gpu::shader {

// Vertex attribute locations.
enum Attribute : unsigned { kPosition = 0, kNormal = 1, kDiffuse = 2, kSpecular = 3, kTexCoord = 4 };

// Bits of the format word (Variant::format).
enum FormatBits : int {
  kHasDiffuse = 1,
  kHasSpecular = 2,
  kPretransformed = 4,
  kHasTexture = 8,
  kKeyed = 16,
  kKeyClamp = 32
};

// Bits of the raster word (Variant::raster): bit 0 lighting, 1 specular add, 2 flat,
// 3 alpha test, bits 8..11 the alpha function (the reference is a uniform).
enum RasterBits : int { kLighting = 1, kSpecularAdd = 2, kFlat = 4, kAlphaTest = 8 };

// What a program is built for.
struct Variant {
  int format = 0;                 // FormatBits
  int raster = 0;                 // RasterBits and the alpha function
  int colorStage[3] = {0, 0, 0};  // colour op, arg1, arg2 of stage 0
  int alphaStage[3] = {0, 0, 0};  // alpha op, arg1, arg2
  int sources[4] = {0, 0, 0, 0};  // material sources of diffuse, ambient, specular, emissive
  bool operator==(const Variant&) const = default;
};

// `v` with everything the pipeline it describes ignores set to zero, so that equal
// pipelines share one program.
Variant normalised(Variant v);

struct Locations {
  int transform = -1;   // mat4: world x view x projection, D3D rows as GL columns
  int viewport = -1;    // vec4: x, y, 1/width, 1/height of the viewport in pixels (y down)
  int material = -1;    // vec4[4]: diffuse, ambient, specular, emissive
  int ambient = -1;     // vec4: the ambient light level
  int factor = -1;      // vec4: the texture factor
  int key = -1;         // ivec3: colour-key channels
  int keyMax = -1;      // vec3: the largest value of each channel of the texture's format
  int alphaRef = -1;    // int: the alpha test's reference, 0..255
  int sampler = -1;     // sampler2D, unit 0
  int keySampler = -1;  // sampler2D, unit 1: the same texture through a point sampler, for the key
};

// Compiles and links the program of `v` (normalised); 0 with the reason in *error on
// failure. Uniforms the program does not use have location -1.
unsigned build(const Variant& v, Locations* out, std::string* error);

}  // namespace platform::gpu::shader
