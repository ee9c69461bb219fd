// GLSL of the 3D device. Everything that varies per state is a uniform, so one program
// serves every state combination and a state change never relinks.
#include "platform/gpu_shader.h"

#include "platform/gl.h"

namespace platform::gpu::shader {
namespace {

// One program covers both vertex paths. The literals 1, 2 and 4 tested in uFormat are kHasDiffuse,
// kHasSpecular and kPretransformed, and the layout locations must equal the Attribute values. A
// vertex without diffuse counts as white and one without specular as black, so the later stages
// need no special case. On the matrix path, the centre shift is multiplied by c.w because the
// division by w follows: 2 * kCentre / width in device units is kCentre pixels, whatever the
// depth.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aTexCoord;
uniform mat4 uTransform;
uniform vec4 uViewport;
uniform vec4 uMaterial[4];
uniform vec4 uAmbient;
uniform ivec4 uSources;
uniform int uFormat;
uniform int uRaster;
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
  if (which == 1 && (uFormat & 1) != 0) return diffuse;
  if (which == 2 && (uFormat & 2) != 0) return specular;
  return uMaterial[index];
}

void main() {
  vec4 d = (uFormat & 1) != 0 ? aDiffuse : vec4(1.0);
  vec4 s = (uFormat & 2) != 0 ? aSpecular : vec4(0.0);
  if ((uFormat & 4) != 0) {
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
    if ((uRaster & 1) != 0) {
      // Lighting without lights: emissive plus ambient times the ambient level.
      vec4 dif = source(uSources.x, 0, d, s);
      vec4 amb = source(uSources.y, 1, d, s);
      vec4 emi = source(uSources.w, 3, d, s);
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

// The order of the steps matters: colour key, stage 0, specular add, alpha test. The key reads an
// unfiltered texel, as blending with neighbours would change the colour being compared; with
// uKeyMax 31 a channel of 1.0 becomes 31. Colour op 1 skips the whole texture block, key included.
// In arg() the complement comes before the alpha replication. Sums may leave 0..1 inside combine()
// and are clamped once afterwards. The alpha test compares whole numbers: 0.5 becomes 128. Alpha
// functions without a case pass.
const char* kFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
flat in vec4 vDiffuseFlat;
flat in vec4 vSpecularFlat;
in vec2 vTexCoord;
uniform int uFormat;
uniform int uRaster;
uniform ivec3 uColorStage;
uniform ivec3 uAlphaStage;
uniform vec4 uFactor;
uniform ivec3 uKey;
uniform vec3 uKeyMax;
uniform sampler2D uTexture;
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
  int ref = (uRaster >> 16) & 255;
  switch ((uRaster >> 8) & 15) {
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
  bool flatShade = (uRaster & 4) != 0;
  vec4 diffuse = flatShade ? vDiffuseFlat : vDiffuse;
  vec4 spec = flatShade ? vSpecularFlat : vSpecular;
  vec4 color = diffuse;
  if ((uFormat & 8) != 0 && uColorStage.x != 1) {
    if ((uFormat & 16) != 0) {
      // Colour key: the texel the point filter would take decides.
      ivec2 size = textureSize(uTexture, 0);
      ivec2 p = ivec2(floor(vTexCoord * vec2(size)));
      p = (uFormat & 32) != 0 ? clamp(p, ivec2(0), size - 1) : ((p % size) + size) % size;
      vec4 k = texelFetch(uTexture, p, 0);
      if (ivec3(round(k.rgb * uKeyMax)) == uKey) discard;
    }
    vec4 tex = texture(uTexture, vTexCoord);
    vec3 rgb = combine(uColorStage.x, arg(uColorStage.y, diffuse, tex, spec), arg(uColorStage.z, diffuse, tex, spec),
                       diffuse, tex).rgb;
    float a = uAlphaStage.x == 1 ? diffuse.a
                                 : combine(uAlphaStage.x, arg(uAlphaStage.y, diffuse, tex, spec),
                                           arg(uAlphaStage.z, diffuse, tex, spec), diffuse, tex).a;
    color = clamp(vec4(rgb, a), 0.0, 1.0);
  }
  if ((uRaster & 2) != 0) color.rgb = min(color.rgb + spec.rgb, vec3(1.0));
  if ((uRaster & 8) != 0 && !alphaPasses(color.a)) discard;
  oColor = color;
}
)";

// Returns a shader object that the caller must delete, or 0 after writing the driver's log to
// *error. The prefix tells which of the two stages failed.
GLuint compile(GLenum kind, const char* text, std::string* error) {
  GLuint sh = glCreateShader(kind);
  // A null length array means the source ends at its terminating zero.
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // GL cuts a longer log to fit and terminates it. The zero fill leaves an empty string if the
    // driver writes nothing.
    char log[1024] = {};
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    if (error) *error = std::string(kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
    // The caller only gets 0 on this path, so the failed object has to be released here.
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

// The caller owns the returned program. *out is written only on success, so after a failure it
// keeps what it held before.
unsigned build(Locations* out, std::string* error) {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error);
  // The fragment shader is not tried after a vertex failure, so *error keeps the first message.
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    // Two shaders that compile can still fail to link, for example when an output and its input
    // differ in type, so the link has a status and a log of its own.
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      if (error) *error = std::string("link: ") + log;
      // Deleting the program also detaches both shaders, so the deletes below really free them.
      glDeleteProgram(program);
      program = 0;
    }
  }
  // While attached to a linked program, a shader is only marked for deletion and goes away with
  // the program. Dropping both here leaves the caller one object to manage.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program) return 0;

  // Each name must match the GLSL source letter for letter. An unknown or unused uniform gives -1,
  // which glUniform calls silently ignore, so a typing error shows up as a wrong picture and not
  // as a GL error.
  Locations& l = *out;
  l.transform = glGetUniformLocation(program, "uTransform");
  l.viewport = glGetUniformLocation(program, "uViewport");
  // For an array this is the location of element 0; one glUniform4fv call with a count of 4 fills
  // all of it.
  l.material = glGetUniformLocation(program, "uMaterial");
  l.ambient = glGetUniformLocation(program, "uAmbient");
  l.sources = glGetUniformLocation(program, "uSources");
  l.format = glGetUniformLocation(program, "uFormat");
  l.raster = glGetUniformLocation(program, "uRaster");
  l.colorStage = glGetUniformLocation(program, "uColorStage");
  l.alphaStage = glGetUniformLocation(program, "uAlphaStage");
  l.factor = glGetUniformLocation(program, "uFactor");
  l.key = glGetUniformLocation(program, "uKey");
  l.keyMax = glGetUniformLocation(program, "uKeyMax");
  l.sampler = glGetUniformLocation(program, "uTexture");
  return program;
}

}  // namespace platform::gpu::shader
