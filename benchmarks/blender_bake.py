# Blender's side of benchmarks/bake_side_by_side.sh: the painting baked into
# the object's own UV map by Texture Paint's "Apply Camera Image"
# (bpy.ops.paint.project_image), from a camera placed as the tool's is:
# Layout (0, 0, -4) looking along +Z, 50 degrees across the painting's width.
# Prints the bake's own seconds; the canvas is saved as PNG.
#   blender -b --factory-startup --python blender_bake.py -- IN.obj PAINTING.png SIZE OUT.png
import math
import sys
import time

import bpy

source, painting_file, size, target = sys.argv[sys.argv.index("--") + 1:][:4]
size = int(size)

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=source)
obj = bpy.context.selected_objects[0]

painting = bpy.data.images.load(painting_file)
scene = bpy.context.scene
scene.render.resolution_x, scene.render.resolution_y = painting.size[0], painting.size[1]
camera_data = bpy.data.cameras.new("camera")
camera_data.sensor_fit = "HORIZONTAL"
camera_data.angle = math.radians(50)
camera = bpy.data.objects.new("camera", camera_data)
scene.collection.objects.link(camera)
# Layout's +Y up and +Z forward are Blender's +Z and +Y after the import.
camera.location = (0.0, -4.0, 0.0)
camera.rotation_euler = (math.radians(90), 0.0, 0.0)
scene.camera = camera

canvas = bpy.data.images.new("canvas", size, size, alpha=True)
bpy.context.view_layer.objects.active = obj
obj.select_set(True)
bpy.ops.object.mode_set(mode="TEXTURE_PAINT")
paint = scene.tool_settings.image_paint
paint.mode = "IMAGE"
paint.canvas = canvas
bpy.ops.ed.undo_push()
start = time.perf_counter()
bpy.ops.paint.project_image(image=painting.name)
print("bake seconds %.3f" % (time.perf_counter() - start))
canvas.filepath_raw = target
canvas.file_format = "PNG"
canvas.save()
