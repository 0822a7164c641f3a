# Blender's side of benchmarks/blender_side_by_side.sh: the same job as
# viewport-uv's on an OBJ, done the Blender way. Imports the OBJ, adds a UV
# map, projects it with a UVProject modifier from a camera placed as the
# tool's default scene places its camera, applies the modifier and exports
# OBJ with UVs (no normals, no materials: the same content as the tool's).
#   blender -b --factory-startup --python blender_uvproject.py -- IN.obj OUT.obj
import math
import sys

import bpy

source, target = sys.argv[sys.argv.index("--") + 1:][:2]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=source)
obj = bpy.context.selected_objects[0]

# The tool's default camera: Layout (0, 1.3, -5.3), pitch 14 degrees down,
# 50 degrees across a 1280 x 720 frame. Layout's +Y up and +Z forward are
# Blender's +Z and +Y after the OBJ import's axis change.
scene = bpy.context.scene
scene.render.resolution_x, scene.render.resolution_y = 1280, 720
camera_data = bpy.data.cameras.new("camera")
camera_data.sensor_fit = "HORIZONTAL"
camera_data.angle = math.radians(50)
camera = bpy.data.objects.new("camera", camera_data)
scene.collection.objects.link(camera)
camera.location = (0.0, -5.3, 1.3)
camera.rotation_euler = (math.radians(90 - 14), 0.0, 0.0)
scene.camera = camera

obj.data.uv_layers.new(name="viewport")
modifier = obj.modifiers.new("viewport", "UV_PROJECT")
modifier.uv_layer = "viewport"
modifier.projector_count = 1
modifier.projectors[0].object = camera
modifier.aspect_x, modifier.aspect_y = 1280 / 720, 1.0
bpy.context.view_layer.objects.active = obj
bpy.ops.object.modifier_apply(modifier=modifier.name)

bpy.ops.wm.obj_export(filepath=target, export_uv=True, export_normals=False, export_materials=False)
