#include "render/switches.h"
#include "render/world_program.h"

#include <GL/glew.h>

namespace {

// The texture fog's coordinates are the eye-linear planes of texture unit 1 (centre 0.5, the
// render distance at 0.5 from it); the fog texture holds twice the distance from its centre,
// full fog from 1 on, blended over the vertex colour in the texture environment's colour. Its
// texels hold the distance of their corner, not their centre, and round down to bytes: the centre
// moves by half a texel and the fog drops half a level, so the two agree to a level.
const char* const world_vertex_shader = R"(
varying vec2 fog_at;
void main() {
  gl_Position = ftransform();
  gl_FrontColor = gl_Color;
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  vec4 fog = gl_TextureMatrix[1] * vec4(dot(eye, gl_EyePlaneS[1]), dot(eye, gl_EyePlaneT[1]), 0.0, 1.0);
  fog_at = fog.xy - (0.5 + 1.0 / 1024.0);
}
)";

const char* const world_fragment_shader = R"(
varying vec2 fog_at;
void main() {
  float fog = clamp(2.0 * length(fog_at) - 0.5 / 255.0, 0.0, 1.0);
  gl_FragColor = vec4(mix(gl_Color.rgb, gl_TextureEnvColor[1].rgb, fog), gl_Color.a);
}
)";

struct world_program_state {
  GLuint program = 0;
  bool tried = false;
};
world_program_state world_program;

GLuint compiled_shader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  glDeleteShader(shader);
  return 0;
}

// The program, made on first use; 0 when the driver cannot compile or link it.
GLuint world_program_get() {
  if (world_program.tried) return world_program.program;
  world_program.tried = true;
  if (!GLEW_VERSION_2_0) return 0;
  const GLuint vertex = compiled_shader(GL_VERTEX_SHADER, world_vertex_shader);
  const GLuint fragment = compiled_shader(GL_FRAGMENT_SHADER, world_fragment_shader);
  GLuint program = 0;
  if (vertex && fragment) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vertex) glDeleteShader(vertex);
  if (fragment) glDeleteShader(fragment);
  world_program.program = program;
  return program;
}

}  // namespace


bool world_program_begin() {
  if (!render_switches.world_program_use) return false;
  const GLuint program = world_program_get();
  if (!program) return false;
  glUseProgram(program);
  return true;
}

void world_program_end() { glUseProgram(0); }
