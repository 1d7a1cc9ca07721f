#version 150

// Grid coordinates are in window widths, y downwards from the top of the grid; the scroll moves the grid up.
uniform float aspectRatio;
uniform float scroll;

in vec2 position;
in vec3 a_texCoord;  // u, v and the icon's texture-array layer

out vec3 v_texCoord;

void main() {
    gl_Position = vec4(position.x * 2.0 - 1.0, -(position.y + scroll) * 2.0 * aspectRatio + 1.0, 0.0, 1.0);
    v_texCoord = a_texCoord;
}
