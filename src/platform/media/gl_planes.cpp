// The media module's GL side: a decoder picture in YUV 4:2:0 (8 or 10 bits) drawn into the back
// buffer straight from its planes. Uploading the planes (1.5 bytes a pixel, 3 at 10 bits) and
// converting in the shader costs the program's thread far less than uploading the converted
// 32-bit picture; the colour matrix and range are the stream's, computed here in doubles.
#include <cmath>

#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"
#include "platform/media/internal.h"
#include "platform/surface/surface.h"

namespace platform::media::detail {
namespace {

// Draws a decoded picture from its three planes as one quad, leaving the colour conversion and
// rotation to the shaders. A draw first obtains the shared GL objects, building them if the
// context generation has changed, then uploads the planes if the picture's serial is new, and
// finally sets the colour uniforms and draws. The program, textures and last serial live in one
// static object, so whatever is drawn shares the same three textures.
const char* kVertexShader = R"(#version 330 core
uniform vec4 uQuad;  // left, bottom, right, top in clip space
uniform int uTurns;  // clockwise quarter turns of the picture
out vec2 vCoord;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(mix(uQuad.xy, uQuad.zw, c), 0.0, 1.0);
  // Shown (s, t), top-down, to the stored picture's (u, v), row 0 first.
  vec2 st = vec2(c.x, 1.0 - c.y);
  if (uTurns == 1) st = vec2(st.y, 1.0 - st.x);
  else if (uTurns == 2) st = vec2(1.0 - st.x, 1.0 - st.y);
  else if (uTurns == 3) st = vec2(1.0 - st.y, st.x);
  vCoord = st;
}
)";

// The offset comes off before the matrix is applied, so both must be in raw texture units. The
// clamp catches codes beyond the nominal range, which would otherwise land below 0 or above 1.
const char* kFragmentShader = R"(#version 330 core
uniform sampler2D uY, uU, uV;
uniform vec2 uChromaScale;  // the chroma planes' used part of their textures
uniform vec2 uLumaScale;
uniform mat3 uMatrix;
uniform vec3 uOffset;
in vec2 vCoord;
out vec4 oColor;
void main() {
  vec3 yuv = vec3(texture(uY, vCoord * uLumaScale).r, texture(uU, vCoord * uChromaScale).r,
                  texture(uV, vCoord * uChromaScale).r);
  oColor = vec4(clamp(uMatrix * (yuv - uOffset), 0.0, 1.0), 1.0);
}
)";

// Returns 0 on failure with the shader already deleted, so the caller has nothing to release.
GLuint compile(GLenum kind, const char* text) {
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Holds one picture at a time: two streams drawn in turn replace each other's planes and upload at
// every draw.
struct Objects {
  uint32_t generation = 0;
  bool broken = false;
  GLuint program = 0, vao = 0, textures[3] = {0, 0, 0};
  int texWidth[3] = {0, 0, 0}, texHeight[3] = {0, 0, 0}, texBits = 0;
  GLint uQuad = -1, uTurns = -1, uChromaScale = -1, uLumaScale = -1, uMatrix = -1, uOffset = -1;
  uint64_t uploaded = 0;  // serial of the picture in the textures
};

Objects& objects() {
  static Objects o;
  return o;
}

// Null means planes cannot be drawn now: no active context, or a program that failed to build.
Objects* ready() {
  Objects& o = objects();
  if (!gpu::active()) return nullptr;
  if (o.generation != gpu::generation()) {
    // The reset also clears the texture sizes and the uploaded serial, so the next draw allocates
    // and uploads again.
    o = Objects{};
    // Recorded before the build, so a failure is remembered and not retried at every frame; only a
    // new generation tries again.
    o.generation = gpu::generation();
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs && fs) {
      o.program = glCreateProgram();
      glAttachShader(o.program, vs);
      glAttachShader(o.program, fs);
      glLinkProgram(o.program);
      GLint ok = 0;
      glGetProgramiv(o.program, GL_LINK_STATUS, &ok);
      if (!ok) {
        glDeleteProgram(o.program);
        o.program = 0;
      }
    }
    // A linked program keeps its attached shaders alive; deletion takes effect when the program
    // goes.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    o.broken = o.program == 0;
    if (!o.broken) {
      glGenVertexArrays(1, &o.vao);
      glGenTextures(3, o.textures);
      o.uQuad = glGetUniformLocation(o.program, "uQuad");
      o.uTurns = glGetUniformLocation(o.program, "uTurns");
      o.uChromaScale = glGetUniformLocation(o.program, "uChromaScale");
      o.uLumaScale = glGetUniformLocation(o.program, "uLumaScale");
      o.uMatrix = glGetUniformLocation(o.program, "uMatrix");
      o.uOffset = glGetUniformLocation(o.program, "uOffset");
      glUseProgram(o.program);
      // Sampler units are stored in the program, so setting them once is enough. They match the
      // plane order used for binding: Y, U, V.
      glUniform1i(glGetUniformLocation(o.program, "uY"), 0);
      glUniform1i(glGetUniformLocation(o.program, "uU"), 1);
      glUniform1i(glGetUniformLocation(o.program, "uV"), 2);
    }
    gpu::touchState();
  }
  return o.broken ? nullptr : &o;
}

// Luma and chroma weights of the converter's matrix numbers.
void weights(int matrix, double* kr, double* kb) {
  switch (matrix) {
    case SWS_CS_ITU709:
      *kr = 0.2126, *kb = 0.0722;
      return;
    case SWS_CS_BT2020:
      *kr = 0.2627, *kb = 0.0593;
      return;
    case SWS_CS_SMPTE240M:
      *kr = 0.212, *kb = 0.087;
      return;
    case SWS_CS_FCC:
      *kr = 0.30, *kb = 0.11;
      return;
    // BT.601, the default of PlaneForm, lands here with every unlisted number, so both weights are
    // always set.
    default:
      *kr = 0.299, *kb = 0.114;
      return;
  }
}

// The uploads: each plane's rows as they are (the row length from the line size).
void upload(Objects& o, const AVFrame* f, int bits) {
  const bool deep = bits > 8;
  const int bytes = deep ? 2 : 1;
  // Rows must advance by exactly the line size; with the default alignment of 4, a 962-byte row
  // would be read as 964.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  for (int p = 0; p < 3; ++p) {
    // Chroma sizes round up, so an odd edge keeps its samples: a width of 1921 gives 961.
    const int w = p == 0 ? f->width : (f->width + 1) / 2, h = p == 0 ? f->height : (f->height + 1) / 2;
    glActiveTexture(GLenum(GL_TEXTURE0 + p));
    glBindTexture(GL_TEXTURE_2D, o.textures[p]);
    if (o.texWidth[p] != w || o.texHeight[p] != h || o.texBits != bits) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      // The default minifying filter needs mipmaps; with level 0 alone the texture would be
      // incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, deep ? GL_R16 : GL_R8, w, h, 0, GL_RED,
                   deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, nullptr);
      o.texWidth[p] = w;
      o.texHeight[p] = h;
    }
    // GL counts the row length in pixels, FFmpeg in bytes: 3840 bytes at 10 bits make 1920.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, f->linesize[p] / bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                    f->data[p]);
  }
  // Set only after the loop, so a change of depth reallocates all three planes, not just the
  // first.
  o.texBits = bits;
  // Back to GL's defaults, so later uploads elsewhere don't inherit this layout.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

bool drawPlanes(const AVFrame* f, const PlaneForm& form, uint64_t serial, surface::Surface& bb,
                const surface::Rect& dst) {
  Objects* o = ready();
  if (!o || !f || bb.isLost()) return false;
  // Copies queued for the back buffer go first, so the picture lands in drawing order.
  surface::flushQueuedCopies();
  // Serials start at 1, so the 0 of fresh objects never matches a front frame.
  if (o->uploaded != serial) {
    upload(*o, f, form.bits);
    o->uploaded = serial;
  }
  // The matrix from stored code values (textures read them as value / (2^16 - 1) at 10 bits).
  double kr = 0, kb = 0;
  weights(form.matrix, &kr, &kb);
  const double kg = 1 - kr - kb;
  const double top = double((1 << form.bits) - 1);
  // A 10-bit code of 1023 is read as 1023 / 65535; multiplying by about 64.06 brings it back to 1.
  const double unit = form.bits > 8 ? 65535.0 / top : 1.0;  // texture value to code / top
  const double s = double(1 << (form.bits - 8));
  // Limited range spans 219 luma steps and 224 chroma steps, times 4 at 10 bits. At 8 bits yScale
  // is 255 / 219, about 1.164, so code 235 less the offset of 16 gives 1.
  const double yScale = form.fullRange ? 1.0 : top / (219.0 * s);
  const double cScale = form.fullRange ? 1.0 : top / (224.0 * s);
  const double yOffset = form.fullRange ? 0.0 : 16.0 * s / top;
  const double cOffset = 128.0 * s / top;
  // Columns of the GL matrix: the contributions of Y, Cb and Cr to R, G, B.
  const double m[9] = {yScale * unit,
                       yScale * unit,
                       yScale * unit,
                       0,
                       -cScale * unit * 2 * kb * (1 - kb) / kg,
                       cScale * unit * 2 * (1 - kb),
                       cScale * unit * 2 * (1 - kr),
                       -cScale * unit * 2 * kr * (1 - kr) / kg,
                       0};
  GLfloat matrix[9];
  for (int i = 0; i < 9; ++i) matrix[i] = GLfloat(m[i]);

  glBindFramebuffer(GL_FRAMEBUFFER, bb.framebuffer());
  glViewport(0, 0, bb.width(), bb.height());
  // State left by other drawing would affect the quad, so everything it depends on is set here.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom: in a buffer 600 high, a bottom of 500 becomes y = 100.
  glScissor(dst.left, bb.height() - dst.bottom, dst.width(), dst.height());
  glUseProgram(o->program);
  glBindVertexArray(o->vao);
  // Bound again because the upload, which also binds them, is skipped for a repeated picture.
  for (int p = 0; p < 3; ++p) {
    glActiveTexture(GLenum(GL_TEXTURE0 + p));
    glBindTexture(GL_TEXTURE_2D, o->textures[p]);
  }
  glActiveTexture(GL_TEXTURE0);
  const float w = float(bb.width()), h = float(bb.height());
  // Pixels to clip space: a left of 200 in a width of 800 gives -0.5.
  glUniform4f(o->uQuad, dst.left / w * 2 - 1, (h - dst.bottom) / h * 2 - 1, dst.right / w * 2 - 1,
              (h - dst.top) / h * 2 - 1);
  // With one turn, the shown top left samples (0, 1), the stored bottom left.
  glUniform1i(o->uTurns, form.quarterTurns);
  glUniform2f(o->uLumaScale, 1.0f, 1.0f);
  glUniform2f(o->uChromaScale, 1.0f, 1.0f);
  glUniformMatrix3fv(o->uMatrix, 1, GL_FALSE, matrix);
  // Divided by unit because the shader subtracts before scaling: at 10 bits, black becomes 64 /
  // 65535.
  glUniform3f(o->uOffset, GLfloat(yOffset / unit), GLfloat(cOffset / unit), GLfloat(cOffset / unit));
  // No vertex buffer is needed: the shader derives the four corners from gl_VertexID.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gpu::touchState();
  return true;
}

}  // namespace platform::media::detail
