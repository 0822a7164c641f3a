# Writes FILE's SHA-256 to OUTPUT in sha256sum's format ("<hex>  <name>"), so
# `sha256sum -c` checks it in the folder that holds both.
#   cmake -D FILE=... -D OUTPUT=... -P write_sha256.cmake
file(SHA256 ${FILE} hash)
get_filename_component(name ${FILE} NAME)
file(WRITE ${OUTPUT} "${hash}  ${name}\n")
