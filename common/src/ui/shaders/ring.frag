#version 440
// Three quarters of a ring in `color`: from the right (3 o'clock) clockwise to the top, with
// round ends; `stroke` wide, its middle `radius` from the centre. Antialiased as four samples a
// pixel would be (the standard pattern), the edges it had when drawn as a path.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec2 size;
    float radius;
    float stroke;
};

// Whether point p (from the centre, in pixels) lies on the ring.
float inside(vec2 p)
{
    float d;
    // Down the screen is clockwise: the gap is the quarter with x > 0 and y < 0.
    if (p.x > 0.0 && p.y < 0.0)
        d = min(length(p - vec2(radius, 0.0)), length(p - vec2(0.0, -radius))) - 0.5 * stroke;
    else
        d = abs(length(p) - radius) - 0.5 * stroke;
    return d <= 0.0 ? 1.0 : 0.0;
}

void main()
{
    // The pixel's top left corner, from the centre.
    vec2 corner = floor(qt_TexCoord0 * size) - 0.5 * size;
    float coverage = 0.25 * (inside(corner + vec2(0.375, 0.125)) + inside(corner + vec2(0.875, 0.375))
                             + inside(corner + vec2(0.125, 0.625)) + inside(corner + vec2(0.625, 0.875)));
    fragColor = color * coverage * qt_Opacity;
}
