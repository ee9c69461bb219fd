// The 3D device's one shader program: the fixed pipeline of the device as GLSL 3.30
// (transform, lighting without lights, texture stage 0, colour key, alpha test), and the
// layout of its uniforms and vertex attributes. Needs a current GL context.
#pragma once

#include <string>

namespace platform::gpu::shader {

// Vertex attribute locations.
enum Attribute : unsigned { kPosition = 0, kNormal = 1, kDiffuse = 2, kSpecular = 3, kTexCoord = 4 };

// Bits of the format word (Locations::format).
enum FormatBits : int {
  kHasDiffuse = 1,
  kHasSpecular = 2,
  kPretransformed = 4,
  kHasTexture = 8,
  kKeyed = 16,
  kKeyClamp = 32
};

// Bits of the raster word (Locations::raster): bit 0 lighting, 1 specular add, 2 flat,
// 3 alpha test, bits 8..11 the alpha function, 16..23 the reference.
enum RasterBits : int { kLighting = 1, kSpecularAdd = 2, kFlat = 4, kAlphaTest = 8 };

struct Locations {
  int transform = -1;   // mat4: world x view x projection, D3D rows as GL columns
  int viewport = -1;    // vec4: x, y, 1/width, 1/height of the viewport in pixels (y down)
  int material = -1;    // vec4[4]: diffuse, ambient, specular, emissive
  int ambient = -1;     // vec4: the ambient light level
  int sources = -1;     // ivec4: material sources of diffuse, ambient, specular, emissive
  int format = -1;      // int: FormatBits
  int raster = -1;      // int: RasterBits
  int colorStage = -1;  // ivec3: colour op, arg1, arg2 of stage 0
  int alphaStage = -1;  // ivec3: alpha op, arg1, arg2
  int factor = -1;      // vec4: the texture factor
  int key = -1;         // ivec3: colour-key channels
  int keyMax = -1;      // vec3: the largest value of each channel of the texture's format
  int sampler = -1;     // sampler2D, unit 0
};

// Compiles and links the program; 0 with the reason in *error on failure.
unsigned build(Locations* out, std::string* error);

}  // namespace platform::gpu::shader
