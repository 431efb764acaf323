#include "render/switches.h"
#include "render/world_program.h"

#include <GL/glew.h>

#include "render/pass.h"
#include "render/world_colours.h"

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

// The colour program's vertex colours say where the block behind the vertex lies (see
// chunk_mesh_exposed); the face's light follows the direction that points to (the meshers' face
// factors), so it is the same at every vertex of a face. The step into the quad (±1/510 in the
// colour) is taken at a quarter, about 1/2000 of a block: it moves the lines between a merged
// face's blocks less (the frame comparisons find half as many pixels there read from the other
// block than the block mesher's quads show) and stays far above the rounding of positions up to 512.
const char* const colour_vertex_shader = R"(
varying vec3 block_at;
varying vec2 fog_at;
varying float light;
void main() {
  gl_Position = ftransform();
  vec3 behind = gl_Color.rgb - 0.5;
  vec3 along_normal = step(vec3(0.25), abs(behind));
  block_at = gl_Vertex.xyz + behind * (along_normal + (1.0 - along_normal) * 0.25);
  light = behind.y < -0.25 ? 1.0 : behind.y > 0.25 ? 0.5 : behind.z > 0.25 ? 0.875 : behind.z < -0.25 ? 0.625 : 0.75;
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  vec4 fog = gl_TextureMatrix[1] * vec4(dot(eye, gl_EyePlaneS[1]), dot(eye, gl_EyePlaneT[1]), 0.0, 1.0);
  fog_at = fog.xy;
}
)";

// The bound texture is the region's (64 columns a side, repeating); its texel holds the
// sun-shaded colour in bytes; the meshers round the lit colour down to a
// byte, which floor does here (the face factors are eighths, so the product lies far from the
// rounding's edge). Fog mode 0: none; 1: the gradient worked out (see world_fragment_shader);
// 2: the fog texture read, blended as its texture environment blends it.
const char* const colour_fragment_shader = R"(
uniform sampler3D block_colours;
uniform sampler2D fog_texture;
uniform int fog_mode;
varying vec3 block_at;
varying vec2 fog_at;
varying float light;
void main() {
  vec3 cell = floor(block_at);
  vec3 shaded = texture3D(block_colours, (cell.xzy + 0.5) * vec3(1.0 / 64.0)).rgb;
  vec3 colour = floor(shaded * (255.0 * light) + 0.01) / 255.0;
  if (fog_mode == 1) {
    float fog = clamp(2.0 * length(fog_at - (0.5 + 1.0 / 1024.0)) - 0.5 / 255.0, 0.0, 1.0);
    colour = mix(colour, gl_TextureEnvColor[1].rgb, fog);
  } else if (fog_mode == 2) {
    vec3 fog = texture2D(fog_texture, fog_at).rgb;
    colour = colour * (1.0 - fog) + gl_TextureEnvColor[1].rgb * fog;
  }
  gl_FragColor = vec4(colour, 1.0);
}
)";

// Texture units the colour program reads: the fog's (as the fixed pipeline's) and the colours'.
constexpr int fog_unit = 1, colours_unit = 2;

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

// A program of the two shaders; 0 when the driver cannot compile or link it.
GLuint linked_program(const char* vertex_source, const char* fragment_source) {
  const GLuint vertex = compiled_shader(GL_VERTEX_SHADER, vertex_source);
  const GLuint fragment = compiled_shader(GL_FRAGMENT_SHADER, fragment_source);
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
  return program;
}

// The program, made on first use; 0 when the driver cannot compile or link it.
GLuint world_program_get() {
  if (world_program.tried) return world_program.program;
  world_program.tried = true;
  if (!GLEW_VERSION_2_0) return 0;
  world_program.program = linked_program(world_vertex_shader, world_fragment_shader);
  return world_program.program;
}

struct colour_program_state {
  GLuint program = 0;
  GLint fog_mode = -1;
  bool tried = false;
  int bound_region = -1;  // the region whose colours are bound, −1 for none
};
colour_program_state colour_program;

GLuint colour_program_get() {
  if (colour_program.tried) return colour_program.program;
  // Before the context and its functions are there (or on a driver without GLSL) nothing is tried.
  if (!GLEW_VERSION_2_0) return 0;
  colour_program.tried = true;
  const GLuint program = linked_program(colour_vertex_shader, colour_fragment_shader);
  if (!program) return 0;
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "block_colours"), colours_unit);
  glUniform1i(glGetUniformLocation(program, "fog_texture"), fog_unit);
  colour_program.fog_mode = glGetUniformLocation(program, "fog_mode");
  glUseProgram(0);
  colour_program.program = program;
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

bool world_program_colours_ready() { return colour_program_get() != 0; }

bool world_program_colours_begin() {
  const GLuint program = colour_program_get();
  if (!program) return false;
  glUseProgram(program);
  glUniform1i(colour_program.fog_mode, !pass_fog_texture_on() ? 0 : render_switches.world_program_use ? 1 : 2);
  colour_program.bound_region = -1;
  return true;
}

void world_program_colours_for(int x0, int y0) {
  const int region = world_colours_region_of(x0, y0);
  if (region == colour_program.bound_region) return;
  world_colours_bind(colours_unit, x0, y0);
  colour_program.bound_region = region;
}

void world_program_colours_end() {
  world_colours_unbind(colours_unit);
  colour_program.bound_region = -1;
  glUseProgram(0);
}
