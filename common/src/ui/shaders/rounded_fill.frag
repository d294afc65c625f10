#version 440
// A rounded rectangle filled with a linear gradient of up to four stops.
layout(location = 0) in vec2 qt_TexCoord0;
// Colours arrive premultiplied by their alpha.
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    float radius;
    vec2 gradientBegin;
    vec2 gradientEnd;
    vec4 color0;
    vec4 color1;
    vec4 color2;
    vec4 color3;
    vec4 stops;
};

float roundedBoxDistance(vec2 p, vec2 halfSize, float r)
{
    vec2 q = abs(p) - halfSize + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

vec4 gradientAt(float t)
{
    if (t <= stops.x) return color0;
    if (t <= stops.y) return mix(color0, color1, (t - stops.x) / max(stops.y - stops.x, 1e-6));
    if (t <= stops.z) return mix(color1, color2, (t - stops.y) / max(stops.z - stops.y, 1e-6));
    if (t <= stops.w) return mix(color2, color3, (t - stops.z) / max(stops.w - stops.z, 1e-6));
    return color3;
}

void main()
{
    vec2 p = qt_TexCoord0 * size;
    float r = min(radius, 0.5 * min(size.x, size.y));
    float coverage = clamp(0.5 - roundedBoxDistance(p - 0.5 * size, 0.5 * size, r), 0.0, 1.0);
    vec2 b = gradientBegin * size;
    vec2 axis = gradientEnd * size - b;
    float t = clamp(dot(p - b, axis) / max(dot(axis, axis), 1e-6), 0.0, 1.0);
    vec4 c = gradientAt(t);
    fragColor = c * coverage * qt_Opacity;
}
