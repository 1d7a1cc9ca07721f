#version 150

// Each icon's colour at a fixed opacity of 0.8; the icon's own alpha is ignored.
uniform sampler2DArray s_texture;

in vec3 v_texCoord;

out vec4 fragColor;

void main() {
    fragColor = vec4(texture(s_texture, v_texCoord).rgb, 0.8);
}
