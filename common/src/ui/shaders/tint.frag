#version 440
// A picture in one colour: the colour (its own alpha mixing it over the picture's colours) where
// the picture is opaque.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    // Both arrive premultiplied by their alpha: mixed straight, then premultiplied again.
    vec4 picture = texture(source, qt_TexCoord0);
    vec3 straight = mix(picture.rgb / max(picture.a, 1.0 / 256.0), color.rgb / max(color.a, 1.0 / 256.0), color.a);
    fragColor = vec4(straight * picture.a, picture.a) * qt_Opacity;
}
