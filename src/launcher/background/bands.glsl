// Moving colour bands: the pixel's coordinate is warped by seven sine and cosine displacements whose phases
// drift with time, and the colour channels follow the sines of the warped coordinate.

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    // The window's width spans 7 units, centred.
    vec2 p = 7.0 * (fragCoord - 0.5 * iResolution.xy) / iResolution.x;
    for (int i = 1; i <= 7; i++) {
        float k = float(i);
        p.x += 0.7 / k * sin(k * p.y + 0.3 * iTime + 0.9 * k) + 0.2 * cos(0.1 * iTime + k);
        p.y += 0.5 / k * cos(k * p.x + 0.4 * iTime + 1.7 * k) - 0.2 * sin(0.13 * iTime + k);
    }
    vec3 color = 0.5 + 0.5 * sin(vec3(p.x + 0.5 * iTime, p.y + 0.7 * iTime + 2.0, p.x + p.y + 0.3 * iTime + 4.0));
    fragColor = vec4(color, 1.0);
}
