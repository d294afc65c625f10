#version 440
// A soft shadow: full `color` inside, fading out over `reach` (a share of the item's width and
// height) towards each edge, squared so that it eases out.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec2 reach;
};

void main()
{
    vec2 fromEdge = 0.5 - abs(0.5 - qt_TexCoord0);
    float alpha = smoothstep(0.0, reach.x, fromEdge.x) * smoothstep(0.0, reach.y, fromEdge.y);
    fragColor = color * qt_Opacity * alpha * alpha;
}
