// Validates bills of materials against the CycloneDX JSON schema of the
// version each one declares, with the validator of CycloneDX's own
// JavaScript library (the schemas ship in it, so nothing is fetched). The
// library is installed outside the checkout by
// tools/install-sbom-validator.sh, pinned by package-lock.json here.
//   node validate.js --from DIR FILE.cdx.json...
//   node validate.js --from DIR --probe   (can it validate? says which library)
'use strict'
const fs = require('node:fs')
const path = require('node:path')
const { createRequire } = require('node:module')

async function main (args) {
  const at = args.indexOf('--from')
  if (at < 0 || at + 1 >= args.length) {
    console.error('usage: node validate.js --from DIR (--probe | FILE...)')
    return 2
  }
  const from = args[at + 1]
  const files = args.filter((_, i) => i !== at && i !== at + 1)
  const load = createRequire(path.join(path.resolve(from), 'package.json'))
  const CDX = load('@cyclonedx/cyclonedx-library')
  const library = `@cyclonedx/cyclonedx-library ${load('@cyclonedx/cyclonedx-library/package.json').version}`

  if (files.length === 1 && files[0] === '--probe') {
    // Throws if the schema validator's own dependencies (ajv) are missing.
    const validator = new CDX.Validation.JsonStrictValidator('1.5')
    await validator.validate(JSON.stringify({ bomFormat: 'CycloneDX', specVersion: '1.5' }))
    console.log(library)
    return 0
  }
  if (files.length === 0) {
    console.log('FAIL: no bill of materials to validate')
    return 1
  }
  let failures = 0
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8')
    const declared = JSON.parse(text).specVersion
    let errors
    try {
      errors = await new CDX.Validation.JsonStrictValidator(declared).validate(text)
    } catch (error) {
      if (!(error instanceof CDX.Validation.NotImplementedError)) throw error
      console.log(`FAIL: ${file} declares CycloneDX ${JSON.stringify(declared)}, which ${library} has no schema for`)
      failures++
      continue
    }
    if (errors === null) {
      console.log(`ok: ${file} is valid CycloneDX ${declared} JSON`)
    } else {
      console.log(`FAIL: ${file} breaks the CycloneDX ${declared} JSON schema:`)
      console.log(JSON.stringify(errors, null, 2))
      failures++
    }
  }
  console.log(`${files.length - failures} valid, ${failures} invalid (${library})`)
  return failures ? 1 : 0
}

main(process.argv.slice(2)).then(
  status => { process.exitCode = status },
  error => { console.log(`FAIL: ${error.stack || error}`); process.exitCode = 1 })
