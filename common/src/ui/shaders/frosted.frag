#version 440
// The part of a blurred backdrop that lies under this item, clipped to a rounded rectangle. The
// backdrop arrives blurred across only (`source`); the blur down the texture (`texel`, one texel
// down, in texture coordinates) is done here, reading neighbouring texels in pairs by one linearly
// filtered read between them.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    float radius;
    vec4 region;
    vec2 texel;
    float deviation;
    float blurRadius;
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
    vec2 at = region.xy + qt_TexCoord0 * region.zw;

    // A constant bound, which older GLSL versions need: radii up to 16.
    const int maxPairs = 8;
    float twoVariance = 2.0 * deviation * deviation;
    vec4 sum = texture(source, at);
    float total = 1.0;
    for (int pair = 0; pair < maxPairs; ++pair) {
        float near = float(2 * pair + 1);
        if (near > blurRadius)
            break;
        float wNear = exp(-near * near / twoVariance);
        float wFar = near + 1.0 > blurRadius ? 0.0 : exp(-(near + 1.0) * (near + 1.0) / twoVariance);
        float w = wNear + wFar;
        vec2 offset = (near + wFar / w) * texel;
        sum += (texture(source, at - offset) + texture(source, at + offset)) * w;
        total += 2.0 * w;
    }
    fragColor = sum / total * coverage * qt_Opacity;
}
