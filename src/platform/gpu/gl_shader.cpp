// GLSL of the 3D device. The states a Variant holds arrive as constants in front of the
// text below (kFormat, kRaster, kSources, kColorStage, kAlphaStage); the rest are uniforms.
#include "platform/gpu/gl_shader.h"

#include <cstdio>

#include "platform/gpu/gl.h"

namespace platform::gpu::shader {
namespace {

// Positions take one of two paths. With kFormat & 4 they are screen pixels: uViewport.xy is the
// origin and zw the reciprocal size, so with origin 0 and z = 1/640, x = 320 gives 320.484375 * 2
// / 640 - 1, about 0.0015. The product with w cancels GL's later divide. The other path scales the
// same shift by c.w for that reason, and subtracts it in y because clip space points up. Both
// colours go out twice, smooth and flat, and the fragment shader picks a pair by kRaster & 4.
const char* kVertex = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aTexCoord;
uniform mat4 uTransform;
uniform vec4 uViewport;
uniform vec4 uMaterial[4];
uniform vec4 uAmbient;
out vec4 vDiffuse;
out vec4 vSpecular;
flat out vec4 vDiffuseFlat;
flat out vec4 vSpecularFlat;
out vec2 vTexCoord;

// Pixel centres lie on integer coordinates, and a centre on a top or left edge is inside.
// GL's centres are half a pixel further on and its tie rule favours the bottom edge, so
// vertices move by a little less than half a pixel: no edge at an integer or half-integer
// position then meets a centre, and which pixels are covered matches.
const float kCentre = 0.5 - 1.0 / 64.0;

// A material colour, or the vertex colour its source names when the vertex has it.
vec4 source(int which, int index, vec4 diffuse, vec4 specular) {
  if (which == 1 && (kFormat & 1) != 0) return diffuse;
  if (which == 2 && (kFormat & 2) != 0) return specular;
  return uMaterial[index];
}

void main() {
  vec4 d = (kFormat & 1) != 0 ? aDiffuse : vec4(1.0);
  vec4 s = (kFormat & 2) != 0 ? aSpecular : vec4(0.0);
  if ((kFormat & 4) != 0) {
    // Screen pixels, y down; 1/rhw keeps the perspective.
    float w = aPosition.w > 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = vec2((aPosition.x + kCentre - uViewport.x) * uViewport.z * 2.0 - 1.0,
                    1.0 - (aPosition.y + kCentre - uViewport.y) * uViewport.w * 2.0);
    gl_Position = vec4(ndc * w, (aPosition.z * 2.0 - 1.0) * w, w);
  } else {
    vec4 c = uTransform * vec4(aPosition.xyz, 1.0);
    c.x += c.w * uViewport.z * (2.0 * kCentre);
    c.y -= c.w * uViewport.w * (2.0 * kCentre);
    c.z = 2.0 * c.z - c.w;     // depth runs 0..w
    gl_Position = c;
    if ((kRaster & 1) != 0) {
      // Lighting without lights: emissive plus ambient times the ambient level.
      vec4 dif = source(kSources.x, 0, d, s);
      vec4 amb = source(kSources.y, 1, d, s);
      vec4 emi = source(kSources.w, 3, d, s);
      d = vec4(clamp(emi.rgb + amb.rgb * uAmbient.rgb, 0.0, 1.0), clamp(dif.a, 0.0, 1.0));
      s = vec4(0.0);
    }
  }
  vDiffuse = d;
  vSpecular = s;
  vDiffuseFlat = d;
  vSpecularFlat = s;
  vTexCoord = aTexCoord;
}
)";

// One texture stage, then specular add, then alpha test. In a stage argument the low four bits
// pick the input, 16 inverts it and 32 spreads its alpha, so 18 means one minus the texel. The
// colour key discards before any blending; a channel of 1.0 with a uKeyMax of 31 compares as 31.
// The stage result is clamped before specular is added, and specular leaves alpha alone. The alpha
// test compares whole numbers: 0.5 becomes int(128.0) = 128, so "greater or equal" passes at a
// reference of 128 and fails at 129.
const char* kFragment = R"(
in vec4 vDiffuse;
in vec4 vSpecular;
flat in vec4 vDiffuseFlat;
flat in vec4 vSpecularFlat;
in vec2 vTexCoord;
uniform vec4 uFactor;
uniform int uAlphaRef;
uniform ivec3 uKey;
uniform vec3 uKeyMax;
uniform sampler2D uTexture;
uniform sampler2D uKeyTexture;
out vec4 oColor;

vec4 arg(int a, vec4 diffuse, vec4 tex, vec4 spec) {
  int which = a & 15;
  vec4 v = which == 2 ? tex : which == 3 ? uFactor : which == 4 ? spec : diffuse;  // current = diffuse here
  if ((a & 16) != 0) v = vec4(1.0) - v;
  if ((a & 32) != 0) v = vec4(v.a);
  return v;
}

vec4 combine(int op, vec4 a1, vec4 a2, vec4 diffuse, vec4 tex) {
  switch (op) {
    case 2: return a1;
    case 3: return a2;
    case 4: return a1 * a2;
    case 5: return 2.0 * a1 * a2;
    case 6: return 4.0 * a1 * a2;
    case 7: return a1 + a2;
    case 8: return a1 + a2 - 0.5;
    case 9: return 2.0 * (a1 + a2 - 0.5);
    case 10: return a1 - a2;
    case 11: return a1 + a2 - a1 * a2;
    case 12: return mix(a2, a1, diffuse.a);
    case 13: return mix(a2, a1, tex.a);
    case 14: return mix(a2, a1, uFactor.a);
    case 15: return a1 + a2 * (1.0 - tex.a);
    case 16: return mix(a2, a1, diffuse.a);
  }
  return diffuse;
}

bool alphaPasses(float alpha) {
  int a = int(alpha * 255.0 + 0.5);
  int ref = uAlphaRef;
  switch ((kRaster >> 8) & 15) {
    case 1: return false;
    case 2: return a < ref;
    case 3: return a == ref;
    case 4: return a <= ref;
    case 5: return a > ref;
    case 6: return a != ref;
    case 7: return a >= ref;
  }
  return true;
}

void main() {
  bool flatShade = (kRaster & 4) != 0;
  vec4 diffuse = flatShade ? vDiffuseFlat : vDiffuse;
  vec4 spec = flatShade ? vSpecularFlat : vSpecular;
  vec4 color = diffuse;
  if ((kFormat & 8) != 0 && kColorStage.x != 1) {
    if ((kFormat & 16) != 0) {
      // Colour key: the texel the point filter would take decides.
      // uKeyTexture is the same texture through a point sampler that wraps (or clamps,
      // kFormat & 32) as the key test needs.
      vec4 k = texture(uKeyTexture, vTexCoord);
      if (ivec3(round(k.rgb * uKeyMax)) == uKey) discard;
    }
    vec4 tex = texture(uTexture, vTexCoord);
    vec3 rgb = combine(kColorStage.x, arg(kColorStage.y, diffuse, tex, spec), arg(kColorStage.z, diffuse, tex, spec),
                       diffuse, tex).rgb;
    float a = kAlphaStage.x == 1 ? diffuse.a
                                 : combine(kAlphaStage.x, arg(kAlphaStage.y, diffuse, tex, spec),
                                           arg(kAlphaStage.z, diffuse, tex, spec), diffuse, tex).a;
    color = clamp(vec4(rgb, a), 0.0, 1.0);
  }
  if ((kRaster & 2) != 0) color.rgb = min(color.rgb + spec.rgb, vec3(1.0));
  if ((kRaster & 8) != 0 && !alphaPasses(color.a)) discard;
  oColor = color;
}
)";

// The variant's constants, then the text.
GLuint compile(GLenum kind, const Variant& v, const char* text, std::string* error) {
  // The fixed text takes roughly 200 characters and the twelve numbers at most 11 each, so the
  // head fits. A constant added here needs that sum checked again, as snprintf would cut the text
  // short without an error.
  char head[512];
  // GLSL wants the version line ahead of everything else, so it stands here and the shader texts
  // must not carry one. The names must match those the texts use.
  std::snprintf(head, sizeof head,
                "#version 330 core\n"
                "const int kFormat = %d;\n"
                "const int kRaster = %d;\n"
                "const ivec4 kSources = ivec4(%d, %d, %d, %d);\n"
                "const ivec3 kColorStage = ivec3(%d, %d, %d);\n"
                "const ivec3 kAlphaStage = ivec3(%d, %d, %d);\n",
                v.format, v.raster, v.sources[0], v.sources[1], v.sources[2], v.sources[3], v.colorStage[0],
                v.colorStage[1], v.colorStage[2], v.alphaStage[0], v.alphaStage[1], v.alphaStage[2]);
  const char* parts[2] = {head, text};
  GLuint sh = glCreateShader(kind);
  // The null length array tells GL that both strings end in a zero byte; it joins them in order,
  // so the constants are declared before their first use.
  glShaderSource(sh, 2, parts, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  // A failed shader is deleted here and reported as 0, leaving the caller nothing to release. The
  // message is optional and holds at most 1023 characters of the log.
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    if (error) *error = std::string(kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

// Clears the state that cannot affect the output, so that variants which draw alike become equal.
// The order matters: lighting is settled before the sources that depend on it, and the texture
// before the key bits. Normalising a result again changes nothing.
Variant normalised(Variant v) {
  constexpr int kAlphaFunc = 15 << 8;
  if (v.format & kPretransformed) v.raster &= ~kLighting;  // those vertices are lit already
  // The compare function is read only by the alpha test. With the test off, functions 5 and 7
  // would otherwise give two different variants for the same picture.
  if (!(v.raster & kAlphaTest)) v.raster &= ~kAlphaFunc;
  // Drops bits outside the known set. The shader texts test these flags as plain numbers, so a
  // flag whose value changes must change there too.
  v.raster &= kLighting | kSpecularAdd | kFlat | kAlphaTest | kAlphaFunc;
  // A source names a vertex colour only when the vertices have it; else it is the material.
  for (int& src : v.sources) {
    // For pretransformed vertices lighting is already cleared, so their sources all become 0. With
    // lighting on, source 2 stays 2 if the vertices have a specular colour and becomes 0 if they
    // do not.
    const bool vertexColour = (v.raster & kLighting) && ((src == 1 && (v.format & kHasDiffuse)) ||
                                                         (src == 2 && (v.format & kHasSpecular)));
    if (!vertexColour) src = 0;
  }
  // Without a texture, or with stage 0 off, the colour is the diffuse colour.
  if (!(v.format & kHasTexture) || v.colorStage[0] == 1) {
    // The fragment shader checks the texture bit before it reads either stage, so the zeros
    // written below are never taken as operations.
    v.format &= ~(kHasTexture | kKeyed | kKeyClamp);
    for (int& x : v.colorStage) x = 0;
    for (int& x : v.alphaStage) x = 0;
  }
  if (!(v.format & kKeyed)) v.format &= ~kKeyClamp;
  // Operation 1 in the alpha stage passes the diffuse alpha through, so its two arguments are not
  // read.
  if (v.alphaStage[0] == 1) v.alphaStage[1] = v.alphaStage[2] = 0;
  return v;
}

// Compiles and links the program for a variant, working on a normalised copy. It needs a current
// GL context. On success the caller owns the returned program and out, which must not be null, is
// filled in; on failure the result is 0, out is untouched and error, if given, holds the log.
unsigned build(const Variant& variant, Locations* out, std::string* error) {
  const Variant v = normalised(variant);
  GLuint vs = compile(GL_VERTEX_SHADER, v, kVertex, error);
  // Skipped once the vertex shader has failed, so the message in error stays that of the first
  // failure.
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, v, kFragment, error) : 0;
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      if (error) *error = std::string("link: ") + log;
      glDeleteProgram(program);
      program = 0;
    }
  }
  // Shaders still attached to a linked program are only marked here, and GL frees them along with
  // the program. After a failed link the program is already gone, so they are freed at once.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program) return 0;

  Locations& l = *out;
  // A uniform that this variant's constants make unused may be optimised away, and its location is
  // then -1. GL ignores values set at -1, so callers can set every uniform without asking which
  // variant they have.
  l.transform = glGetUniformLocation(program, "uTransform");
  l.viewport = glGetUniformLocation(program, "uViewport");
  l.material = glGetUniformLocation(program, "uMaterial");
  l.ambient = glGetUniformLocation(program, "uAmbient");
  l.factor = glGetUniformLocation(program, "uFactor");
  l.key = glGetUniformLocation(program, "uKey");
  l.keyMax = glGetUniformLocation(program, "uKeyMax");
  l.alphaRef = glGetUniformLocation(program, "uAlphaRef");
  l.sampler = glGetUniformLocation(program, "uTexture");
  l.keySampler = glGetUniformLocation(program, "uKeyTexture");
  return program;
}

}  // namespace platform::gpu::shader
