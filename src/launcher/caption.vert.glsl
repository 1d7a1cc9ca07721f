#version 150

// The band's rectangle in clip coordinates: left, bottom, right, top.
uniform vec4 rectangle;

in vec2 corner;  // (0, 0) bottom left to (1, 1) top right

out vec2 v_texCoord;

void main() {
    gl_Position = vec4(mix(rectangle.xy, rectangle.zw, corner), 0.0, 1.0);
    v_texCoord = vec2(corner.x, 1.0 - corner.y);  // the coverage map's first row is the band's top
}
