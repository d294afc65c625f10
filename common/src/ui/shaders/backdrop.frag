#version 440
// The part of a blurred backdrop that lies under this item, clipped to a rounded rectangle.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    float radius;
    vec4 region;
};
layout(binding = 1) uniform sampler2D source;

float roundedBoxDistance(vec2 p, vec2 halfSize, float r)
{
    vec2 q = abs(p) - halfSize + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

void main()
{
    vec2 p = qt_TexCoord0 * size;
    float r = min(radius, 0.5 * min(size.x, size.y));
    float coverage = clamp(0.5 - roundedBoxDistance(p - 0.5 * size, 0.5 * size, r), 0.0, 1.0);
    fragColor = texture(source, region.xy + qt_TexCoord0 * region.zw) * coverage * qt_Opacity;
}
