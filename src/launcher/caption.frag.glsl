#version 150

// White glyphs over a translucent dark band: coverage 0 is the band, 1 is opaque white.
uniform sampler2D coverage;
uniform float bandOpacity;

in vec2 v_texCoord;

out vec4 fragColor;

void main() {
    float c = texture(coverage, v_texCoord).r;
    float alpha = mix(bandOpacity, 1.0, c);
    fragColor = vec4(vec3(c / alpha), alpha);
}
